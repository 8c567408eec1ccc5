// A UDP socket on the sandbox's loopback, playing the other side of camhub's
// ports in black-box tests: the bridge, the video sender or a viewer.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

using Bytes = std::vector<uint8_t>;

class UdpPeer {
 public:
  explicit UdpPeer(uint16_t local_port = 0);  // 0: an ephemeral port on 127.0.0.1
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  bool bound() const { return bound_; }
  uint16_t local_port() const;
  // To host:port; host is an IPv4 address in dotted-decimal form.
  void send_to(uint16_t port, const Bytes& datagram, const char* host = "127.0.0.1") const;
  // Next datagram within the limit, or nothing; sender_port, when given,
  // receives the sender's port.
  std::optional<Bytes> receive(std::chrono::milliseconds limit, uint16_t* sender_port = nullptr) const;

 private:
  int fd_ = -1;
  bool bound_ = false;
};
