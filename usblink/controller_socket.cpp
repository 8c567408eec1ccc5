#include "usblink/controller_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// 127.0.0.0/8, in host order.
constexpr uint32_t kLoopbackNet = 0x7F000000;
constexpr uint32_t kLoopbackMask = 0xFF000000;

}  // namespace

ControllerSocket::~ControllerSocket() {
  if (fd_ >= 0) ::close(fd_);
}

int ControllerSocket::open(const char* address, uint16_t port) {
  in_addr destination{};
  if (inet_aton(address, &destination) == 0) return -1;
  fd_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (fd_ < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = 0;
  // Port 0 lets the system pick an ephemeral port; on a bind failure the socket is closed and fd_
  // goes back to -1.
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd_);
    fd_ = -1;
    return -1;
  }
  destination_address_ = destination.s_addr;
  destination_port_ = htons(port);
  return 0;
}

ssize_t ControllerSocket::send_data(const uint8_t* data, size_t length) {
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_addr.s_addr = destination_address_;
  destination.sin_port = destination_port_;
  return sendto(fd_, data, length, 0, reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
}

ssize_t ControllerSocket::receive_command(uint8_t* buffer, size_t size) {
  for (;;) {
    sockaddr_in sender{};
    socklen_t sender_size = sizeof sender;
    const ssize_t length = recvfrom(fd_, buffer, size, 0, reinterpret_cast<sockaddr*>(&sender), &sender_size);
    if (length < 0 && errno == EINTR) continue;
    if (length < 0) return -1;
    // No sender: the receiving side was shut (wake_receive).
    if (length == 0 && sender.sin_family != AF_INET) return 0;
    // A zero-length datagram from a real sender keeps AF_INET and reaches this check, so one from
    // the loopback also returns 0; anything else loops to read the next datagram.
    if ((ntohl(sender.sin_addr.s_addr) & kLoopbackMask) == kLoopbackNet) return length;
  }
}

void ControllerSocket::wake_receive() {
  // A UDP socket is not connected, so this reports ENOTCONN, but it still
  // shuts the receiving side and wakes the receive.
  ::shutdown(fd_, SHUT_RD);
}

uint32_t ControllerSocket::local_address() const {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return local.sin_addr.s_addr;
}

uint16_t ControllerSocket::local_port() const {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}
