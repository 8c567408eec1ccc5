#include "tests/support/udp_peer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

UdpPeer::UdpPeer(uint16_t local_port) {
  fd_ = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(local_port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // bound_ is false when the socket or the bind fails, for instance when the port is taken.
  bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

UdpPeer::~UdpPeer() {
  if (fd_ >= 0) close(fd_);
}

uint16_t UdpPeer::local_port() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // With port 0 the kernel chose the port at bind, so it is read back here.
  getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

void UdpPeer::send_to(uint16_t port, const Bytes& datagram, const char* host) const {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, host, &address.sin_addr);
  sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

std::optional<Bytes> UdpPeer::receive(std::chrono::milliseconds limit, uint16_t* sender_port) const {
  pollfd waiting{fd_, POLLIN, 0};
  if (poll(&waiting, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
  // 65536 bytes hold any UDP datagram; the buffer is then cut to the received length.
  Bytes datagram(65536);
  sockaddr_in sender{};
  socklen_t sender_length = sizeof sender;
  ssize_t length = recvfrom(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&sender),
                            &sender_length);
  if (length < 0) return std::nullopt;
  if (sender_port != nullptr) *sender_port = ntohs(sender.sin_port);
  datagram.resize(static_cast<size_t>(length));
  return datagram;
}
