// The live stream to a platform (YouTube, Twitch, any RTMP or RTMPS ingest):
// the same H.264 as camhub forwards it, parsed and put into FLV by GStreamer
// (flvmux + rtmp2sink), never re-encoded. A dropped or refused connection is
// retried with a growing pause (StreamSupervisor); the local players are fed
// apart from it and never notice.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "studio/stream_supervisor.h"

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;

class LiveStream {
 public:
  // Live only once the platform takes data within this long of an attempt.
  static constexpr uint32_t kConnectLimitMs = 15000;

  LiveStream() = default;
  ~LiveStream();
  LiveStream(const LiveStream&) = delete;
  LiveStream& operator=(const LiveStream&) = delete;

  void start(const std::string& url, uint32_t now);
  void stop();
  // Several times a second: retries, the live check, the connection limit.
  void tick(uint32_t now);
  void push(std::span<const uint8_t> video);

  const StreamSupervisor& status() const { return supervisor_; }

  // From the pipeline's bus, on the main loop.
  void on_bus_message(GstMessage* message);

 private:
  void connect(uint32_t now);
  void tear_down();
  uint64_t bytes_sent() const;

  StreamSupervisor supervisor_;
  std::string url_;
  GstElement* pipeline_ = nullptr;
  GstElement* source_ = nullptr;
  GstElement* sink_ = nullptr;
  unsigned bus_watch_ = 0;
  std::string error_;  // set by the bus, handled by the next tick
  uint32_t attempt_ms_ = 0;
  uint64_t bytes_at_last_tick_ = 0;
};
