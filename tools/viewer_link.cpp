/*
 * Wraps one UDP socket that addresses every datagram to the camhub address and port stored by
 * open, and paces hellos by a millisecond clock the caller passes in. open must succeed before
 * send, receive or keep_alive; keep_alive sends on its first call, then at most once per
 * kHelloPeriodMs.
 */
#include "tools/viewer_link.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "wire/client_wire.h"

ViewerLink::~ViewerLink() {
  if (socket_ >= 0) ::close(socket_);
}

int ViewerLink::open(const char* host, uint16_t port, bool only_data) {
  in_addr address{};
  if (inet_aton(host, &address) == 0) return -1;
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) return -1;
  camhub_address_ = address.s_addr;
  camhub_port_ = port;
  only_data_ = only_data;
  return 0;
}

ssize_t ViewerLink::send(std::span<const uint8_t> frame) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = camhub_address_;
  to.sin_port = htons(camhub_port_);
  return ::sendto(socket_, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

ssize_t ViewerLink::receive(std::span<uint8_t> buffer) {
  ssize_t length = ::recv(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT);
  // A non-blocking recv with nothing waiting, or one cut short by a signal, counts as no datagram
  // rather than an error.
  if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  return length;
}

void ViewerLink::keep_alive(uint32_t now) {
  // Unsigned subtraction keeps the period right across a clock wrap: last 4294967000 and now 296
  // give 592 elapsed.
  if (hello_sent_ && now - last_hello_ms_ < kHelloPeriodMs) return;
  send(make_hello(only_data_));
  hello_sent_ = true;
  last_hello_ms_ = now;
}

uint32_t ViewerLink::until_keep_alive(uint32_t now) const {
  if (!hello_sent_) return 0;
  const uint32_t elapsed = now - last_hello_ms_;
  return elapsed >= kHelloPeriodMs ? 0 : kHelloPeriodMs - elapsed;
}

void ViewerLink::goodbye() { send(make_goodbye()); }
