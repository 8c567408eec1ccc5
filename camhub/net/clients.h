// The viewer applications on the box's network: the table of up to ten
// registered clients, the client endpoint they talk to, the handling of what
// they send, and the broadcast of every message to all of them.
//
// Client frame, both directions: byte 0 magic 0x42 ("B"), byte 1 flag (1 for
// forwarded video), bytes 2-3 zero, bytes 4-7 sequence number (u32 little-
// endian), bytes 8-11 zero, then the payload. Incoming frames select their
// handling by payload byte 0: 0 hello, 1 goodbye, 5 gimbal speed, "{" JSON.
//
// camhub repeats the last app speed until another arrives, so a viewer that
// crashes or loses Wi-Fi mid-move would leave the gimbal turning for good.
// The hub remembers which client's speed message set a non-zero speed (the
// driver) and, when that client leaves by goodbye or time-out, applies a zero
// speed once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "camhub/fair_mutex.h"
#include "camhub/message_sink.h"
#include "camhub/net/udp_endpoint.h"
#include "common/status_block.h"

inline constexpr size_t kClientTableSize = 10;
// A client that sends no hello for longer than this is dropped.
inline constexpr uint32_t kClientTimeoutMs = 5000;
inline constexpr size_t kFrameHeaderSize = 12;
inline constexpr size_t kFrameBufferSize = 65000;
inline constexpr size_t kMaxBroadcastPayload = kFrameBufferSize - kFrameHeaderSize;

class ClientHub : public MessageSink {
 public:
  // A gimbal speed message: mode, then pan, tilt and roll speeds.
  using GimbalSpeedAction = std::function<void(uint8_t mode, int16_t pan, int16_t tilt, int16_t dutch)>;

  // Called after a JSON command was posted to the mailbox.
  using CommandPosted = std::function<void()>;

  // pause_ms: the pause after each send of a broadcast; 1 on the box.
  ClientHub(StatusBlock& status, GimbalSpeedAction gimbal_speed, uint32_t pause_ms = 1,
            CommandPosted command_posted = {});

  // Prints "Init network... ", opens the client endpoint and prints "done" or
  // "fail". Returns 0 or -1.
  int init_network(uint16_t port, const char* bind_address);
  // The port the client endpoint is bound to; 0 before init_network.
  uint16_t local_port() const { return endpoint_.local_port(); }

  // Refreshes a known client (address text and port) or takes the first free
  // entry. Returns 1 when a new entry was made, 0 otherwise (also when full).
  int register_client(const char* address, uint16_t port, bool only_data, uint32_t now);
  // Drops the clients not heard for more than kClientTimeoutMs and publishes
  // how many remain.
  void expire_clients(uint32_t now);
  // One datagram received on the client endpoint.
  void handle_client_datagram(const uint8_t* buffer, size_t length, const char* address, uint16_t port,
                              uint32_t now);

  // Frames the payload and sends it to every registered client. A payload
  // longer than kMaxBroadcastPayload is not sent; its sequence number is used
  // up all the same.
  void broadcast(const uint8_t* payload, size_t length, uint8_t flag) override;

 private:
  struct Client {
    char address[20];  // dotted-decimal; the entry is free when port is 0
    uint32_t port;
    uint32_t last_heard_ms;
    uint8_t only_data;
  };

  struct Peer {
    char address[20];
    uint16_t port;  // 0: none
    bool is(const char* other_address, uint16_t other_port) const;
  };

  void remove_client(const char* address, uint16_t port);
  void take_json_command(const uint8_t* text, size_t length);
  void take_gimbal_speed(uint8_t mode, int16_t pan, int16_t tilt, int16_t dutch, const char* address, uint16_t port);
  // Applies a zero app speed when the leaving client is the driver.
  void stop_if_driver_left(const Client& client);

  StatusBlock& status_;
  GimbalSpeedAction gimbal_speed_;
  uint32_t pause_ms_;
  CommandPosted command_posted_;
  UdpEndpoint endpoint_;

  // The table is written by the client endpoint's thread and the main thread
  // and read by every broadcasting thread.
  std::mutex table_mutex_;
  Client clients_[kClientTableSize] = {};
  // The sender of the last mode-1 speed message, while that speed is non-zero;
  // guarded by table_mutex_.
  Peer driver_ = {};

  // Serialises framing, sending and the sequence number, so that numbers are
  // unique and rise in sending order. Turns go in arrival order: a flood of
  // video datagrams must not starve the once-a-second status messages.
  FairMutex broadcast_mutex_;
  uint32_t sequence_number_ = 0;
  uint8_t frame_[kFrameBufferSize];
};
