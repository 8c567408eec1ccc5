#include "camhub/net/udp_endpoint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/clock.h"
#include "common/shared_field.h"
#include "common/log.h"

int UdpEndpoint::open(uint16_t port, const char* bind_address) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (inet_aton(bind_address, &local.sin_addr) == 0) return -1;

  // Close-on-exec: the shell commands that camhub runs must not inherit the
  // port, or it stays taken after camhub ends while such a command still runs.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return -1;
  // The receive thread relies on blocking receives.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    close(fd);
    return -1;
  }
  socket_ = fd;
  return receiver_.start([this] { receive_loop(); }, [this] { shutdown(socket_, SHUT_RD); });
}

UdpEndpoint::~UdpEndpoint() {
  receiver_.stop();
  if (socket_ >= 0) close(socket_);
}

uint16_t UdpEndpoint::local_port() const {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (socket_ < 0 || getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

void UdpEndpoint::receive_loop() {
  while (!receiver_.stopping()) receive_once();
}

void UdpEndpoint::receive_once() {
  if (clear_before_receive) std::memset(buffer_, 0, sizeof buffer_);
  sockaddr_in sender{};
  ssize_t received;
  do {
    socklen_t sender_length = sizeof sender;
    received = recvfrom(socket_, buffer_, sizeof buffer_, 0, reinterpret_cast<sockaddr*>(&sender), &sender_length);
  } while (received < 0 && errno == EINTR);
  // The endpoint is being destroyed: its shut socket ended the receive.
  if (receiver_.stopping()) return;
  if (received < 0) {
    log_err("UDP read failed\n");
    std::exit(3);
  }
  on_datagram(static_cast<size_t>(received), sender, now_ms());
}

void UdpEndpoint::on_datagram(size_t length, const sockaddr_in& sender, uint32_t now) {
  // A zero-length datagram is legal UDP and carries nothing; it must neither
  // count as a sign of life nor move the peer.
  if (length == 0) return;
  store_field(peer_address_, sender.sin_addr.s_addr);
  store_field(peer_port_, ntohs(sender.sin_port));
  if (load_field(last_heard_ms_) == 0 && on_found) on_found();
  store_field(last_heard_ms_, now);
  if (on_data) {
    char address[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address);
    on_data(buffer_, length, address, ntohs(sender.sin_port));
  }
}

void UdpEndpoint::supervise(uint32_t now) {
  uint32_t last_heard = load_field(last_heard_ms_);
  if (last_heard == 0 || elapsed_ms(last_heard, now) <= timeout_ms) return;
  if (on_lost) on_lost();
  // A datagram that lands between the check and this store is taken as the
  // first one of the next found: at worst one pass late.
  store_field(last_heard_ms_, 0u);
}

int UdpEndpoint::send_to_peer(const uint8_t* data, size_t length) {
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_addr.s_addr = load_field(peer_address_);
  destination.sin_port = htons(load_field(peer_port_));
  if (destination.sin_addr.s_addr == 0 || destination.sin_port == 0) return -1;
  return send_datagram(data, length, destination);
}

int UdpEndpoint::send_to(const uint8_t* data, size_t length, const char* address, uint16_t port) {
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(port);
  if (inet_aton(address, &destination.sin_addr) == 0) return -1;
  return send_datagram(data, length, destination);
}

int UdpEndpoint::send_datagram(const uint8_t* data, size_t length, const sockaddr_in& destination) {
  ssize_t sent = sendto(socket_, data, length, 0, reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
  return static_cast<int>(sent);
}

uint16_t UdpEndpoint::peer_port() const { return load_field(peer_port_); }

uint32_t UdpEndpoint::last_heard_ms() const { return load_field(last_heard_ms_); }
