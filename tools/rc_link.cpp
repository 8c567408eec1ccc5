#include "tools/rc_link.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "common/log.h"
#include "rxdecoder/gpio/simulated_gpio.h"
#include "wire/sbus_frame.h"

namespace {

constexpr unsigned kRc1Pins[] = {17, 27, 22, 23, 18, 24, 4, 25};

}  // namespace

std::string pwm_edge_lines(const RcTransmitter& transmitter, uint32_t tick) {
  const auto widths = transmitter.pwm_widths();
  std::string lines;
  for (size_t i = 0; i < std::size(kRc1Pins); ++i) {
    const std::string pin = std::to_string(kRc1Pins[i]);
    lines += pin + " 1 " + std::to_string(tick) + "\n";
    lines += pin + " 0 " + std::to_string(tick + widths[i]) + "\n";
  }
  return lines;
}

RcLink::RcLink(RcLinkMode mode) : mode_(mode) {}

RcLink::~RcLink() {
  if (socket_fd_ >= 0) close(socket_fd_);
}

int RcLink::open() {
  if (mode_ == RcLinkMode::kSbus) {
    uart_.emplace();
    return uart_->open();
  }
  socket_fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_fd_ < 0) {
    log_errno("socket");
    return -1;
  }
  return 0;
}

void RcLink::send(const RcTransmitter& transmitter) {
  if (mode_ == RcLinkMode::kSbus) {
    const auto values = transmitter.sbus_values();
    uart_->write(make_sbus_frame(values));
    return;
  }
  // rxdecoder may not be there yet or any more: then the frame is lost, as
  // pulses on an unwatched pin are.
  // Stamped on rxdecoder's time line: its simulated GPIO counts the same clock.
  const std::string lines = pwm_edge_lines(transmitter, monotonic_tick());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, kRxdecoderGpioSocket, sizeof address.sun_path - 1);
  sendto(socket_fd_, lines.data(), lines.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address),
         sizeof address);
}
