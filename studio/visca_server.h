// VISCA over IP requests from PTZ controllers (UDP port 52381) turned into
// PtzControl calls, answered as a camera answers: ACK then completion for a
// command, the reply for an inquiry, an error for what it cannot do. Replies
// go back to the sender in the sender's framing (with or without header,
// echoing the sequence number). A preset recall is answered with its ACK at
// once and its completion (or error) when the gimbal got there (or not).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "studio/ptz_control.h"

struct ViscaPeer {
  uint32_t address;  // IPv4, host order
  uint16_t port;
};

class ViscaServer {
 public:
  using Send = std::function<void(const ViscaPeer&, std::span<const uint8_t>)>;

  ViscaServer(PtzControl& ptz, Send send);

  void on_datagram(std::span<const uint8_t> datagram, const ViscaPeer& from, uint32_t now);

 private:
  PtzControl& ptz_;
  Send send_;
};
