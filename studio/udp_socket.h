// A non-blocking IPv4 UDP socket for studio's event loop: camhub's client
// port, the VISCA port and the control port all use it.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Opens the socket bound to address:port (port 0: any free port). -1 with
  // the reason logged on failure.
  int open(const std::string& address, uint16_t port);
  int fd() const { return fd_; }
  uint16_t local_port() const;

  // The next waiting datagram's length, or nothing when none waits.
  std::optional<size_t> receive(std::span<uint8_t> buffer, sockaddr_in& from) const;
  void send_to(const sockaddr_in& to, std::span<const uint8_t> datagram) const;

 private:
  int fd_ = -1;
};

// address:port as a socket address; nothing for a bad address text.
std::optional<sockaddr_in> ipv4_address(const std::string& address, uint16_t port);
