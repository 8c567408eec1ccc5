// A viewer's UDP link to camhub's client port: one unbound socket that sends
// frames to camhub and receives its broadcasts, and the hello that keeps the
// viewer registered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <sys/types.h>

class ViewerLink {
 public:
  ViewerLink() = default;
  ViewerLink(const ViewerLink&) = delete;
  ViewerLink& operator=(const ViewerLink&) = delete;
  ~ViewerLink();

  // Opens the socket towards host:port (dotted IPv4). Returns -1 on a bad
  // address or a socket failure, 0 otherwise.
  int open(const char* host, uint16_t port, bool only_data = false);
  int fd() const { return socket_; }

  // Sends one frame; -1 on failure, else the byte count.
  ssize_t send(std::span<const uint8_t> frame);
  // Takes one waiting datagram without blocking: its length, 0 when none, -1 on error.
  ssize_t receive(std::span<uint8_t> buffer);

  // Sends a hello when none went out yet or a second has passed since the last.
  void keep_alive(uint32_t now);
  // Milliseconds until keep_alive next has to send.
  uint32_t until_keep_alive(uint32_t now) const;
  void goodbye();

  static constexpr uint32_t kHelloPeriodMs = 1000;

 private:
  int socket_ = -1;
  uint32_t camhub_address_ = 0;  // network order
  uint16_t camhub_port_ = 0;
  bool only_data_ = false;
  bool hello_sent_ = false;
  uint32_t last_hello_ms_ = 0;
};
