// The two UDP sources of camhub: the data source, which receives the camera's
// telemetry and reply packets from the local USB bridge and sends camera
// commands back to it, and the video source, whose datagrams are forwarded to
// every viewer. Both are supervised, and whether each one is heard is published
// in the status block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "camhub/config/config_record.h"
#include "camhub/message_sink.h"
#include "camhub/net/udp_endpoint.h"
#include "common/status_block.h"

class Sources {
 public:
  // Receives each non-empty telemetry datagram, on the data source's thread.
  using TelemetryIntake = std::function<void(const uint8_t* buffer, size_t length)>;

  Sources(StatusBlock& status, ConfigRecord& config, MessageSink& clients, TelemetryIntake telemetry);

  // Marks both sources as lost, then opens the data source and the video
  // source, printing "Init data source... " and "Init video source... ", each
  // followed by "done" or "fail". Returns 0, or -1 at the first that fails.
  int init_sources(uint16_t data_port, const char* data_bind_address, uint16_t video_port,
                   const char* video_bind_address);
  // Silence check of the data source, then of the video source.
  void supervise_sources(uint32_t now);

  // Camera command packets leave through the data source towards the bridge.
  UdpEndpoint& data_source() { return data_; }
  UdpEndpoint& video_source() { return video_; }

 private:
  void data_found();
  void data_lost();
  void video_found();
  void video_lost();
  void forward_video(const uint8_t* buffer, size_t length);

  StatusBlock& status_;
  ConfigRecord& config_;
  MessageSink& clients_;
  TelemetryIntake telemetry_;
  UdpEndpoint data_;
  UdpEndpoint video_;
};
