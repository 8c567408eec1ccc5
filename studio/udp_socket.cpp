/*
 * Wraps one POSIX datagram socket: open binds it non-blocking, receive and send_to never wait, and
 * the destructor closes it.
 */
#include "studio/udp_socket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/log.h"

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<sockaddr_in> ipv4_address(const std::string& address, uint16_t port) {
  sockaddr_in socket_address{};
  socket_address.sin_family = AF_INET;
  socket_address.sin_port = htons(port);
  // inet_pton takes only dotted IPv4 text, no host names, and returns 1 on success.
  if (inet_pton(AF_INET, address.c_str(), &socket_address.sin_addr) != 1) return std::nullopt;
  return socket_address;
}

int UdpSocket::open(const std::string& address, uint16_t port) {
  const auto local = ipv4_address(address, port);
  if (!local) {
    log_err("studio: bad address %s\n", address.c_str());
    return -1;
  }
  // Non-blocking, so receive returns at once when nothing waits; close-on-exec keeps the socket
  // out of child processes.
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    log_errno("studio: socket");
    return -1;
  }
  const int reuse = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);  // a restart must not wait for the old port
  // After a failed bind the descriptor stays in fd_ and is closed by the destructor.
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&*local), sizeof *local) != 0) {
    log_err("studio: bind %s:%u: %s\n", address.c_str(), port, strerror(errno));
    return -1;
  }
  return 0;
}

uint16_t UdpSocket::local_port() const {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // After opening with port 0 this reports the port the system picked; 0 when the socket cannot be
  // queried.
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

std::optional<size_t> UdpSocket::receive(std::span<uint8_t> buffer, sockaddr_in& from) const {
  socklen_t length = sizeof from;
  // A datagram longer than the buffer is cut to the buffer's size, the rest is lost, and that size
  // is returned.
  const ssize_t received =
      ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
  // A negative result means no datagram waits or the call failed; both give nothing.
  if (received < 0) return std::nullopt;
  return static_cast<size_t>(received);
}

void UdpSocket::send_to(const sockaddr_in& to, std::span<const uint8_t> datagram) const {
  // UDP: a datagram that cannot go now is lost, as on the network.
  (void)::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}
