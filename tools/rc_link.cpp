#include "tools/rc_link.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "common/log.h"
#include "rxdecoder/gpio/simulated_gpio.h"
#include "wire/crsf_frame.h"
#include "wire/ibus_frame.h"
#include "wire/sbus_frame.h"

namespace {

constexpr unsigned kRc1Pins[] = {17, 27, 22, 23, 18, 24, 4, 25};
constexpr unsigned kPpmPin = 17;
constexpr uint32_t kPpmPulseUs = 300;
// Link statistics go with every tenth channel frame (10 a second).
constexpr uint32_t kFramesPerLinkReport = 10;
// More than this from the receiver without a whole frame is noise.
constexpr size_t kLongestBacklog = 256;

std::string edge(unsigned pin, unsigned level, uint32_t tick) {
  return std::to_string(pin) + " " + std::to_string(level) + " " + std::to_string(tick) + "\n";
}

// A link that is fine but not perfect, as a receiver a few metres away reports it.
CrsfLinkStatistics simulated_link(uint32_t frame) {
  CrsfLinkStatistics link;
  link.uplink_rssi_1 = static_cast<uint8_t>(48 + frame / kFramesPerLinkReport % 5);
  link.uplink_rssi_2 = 52;
  link.uplink_link_quality = 100;
  link.uplink_snr = 9;
  link.rf_mode = 4;
  link.uplink_tx_power = 3;
  link.downlink_rssi = 55;
  link.downlink_link_quality = 100;
  link.downlink_snr = 8;
  return link;
}

}  // namespace

std::optional<RcLinkMode> rc_link_mode(std::string_view name) {
  if (name == "sbus") return RcLinkMode::kSbus;
  if (name == "crsf") return RcLinkMode::kCrsf;
  if (name == "ibus") return RcLinkMode::kIbus;
  if (name == "pwm") return RcLinkMode::kPwm;
  if (name == "ppm") return RcLinkMode::kPpm;
  return std::nullopt;
}

std::string pwm_edge_lines(const RcTransmitter& transmitter, uint32_t tick) {
  const auto widths = transmitter.pwm_widths();
  std::string lines;
  for (size_t i = 0; i < std::size(kRc1Pins); ++i) {
    lines += edge(kRc1Pins[i], 1, tick);
    lines += edge(kRc1Pins[i], 0, tick + widths[i]);
  }
  return lines;
}

std::string ppm_edge_lines(const RcTransmitter& transmitter, uint32_t tick) {
  const auto widths = transmitter.pwm_widths();
  std::string lines;
  for (size_t i = 0; i <= 8; ++i) {
    lines += edge(kPpmPin, 1, tick);
    lines += edge(kPpmPin, 0, tick + kPpmPulseUs);
    if (i < 8) tick += widths[i];
  }
  return lines;
}

RcLink::RcLink(RcLinkMode mode) : mode_(mode) {}

RcLink::~RcLink() {
  if (socket_fd_ >= 0) close(socket_fd_);
}

int RcLink::open() {
  if (serial()) {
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

uint32_t RcLink::period_ms() const {
  switch (mode_) {
    case RcLinkMode::kIbus:
      return 7;
    case RcLinkMode::kPwm:
      return 20;
    case RcLinkMode::kPpm:
      return 22;
    case RcLinkMode::kSbus:
    case RcLinkMode::kCrsf:
      break;
  }
  return 10;
}

void RcLink::send(const RcTransmitter& transmitter) {
  ++frames_sent_;
  switch (mode_) {
    case RcLinkMode::kSbus:
      uart_->write(make_sbus_frame(transmitter.sbus_values()));
      return;
    case RcLinkMode::kCrsf:
      uart_->write(make_crsf_channels_frame(transmitter.sbus_values()));
      if (frames_sent_ % kFramesPerLinkReport == 0) uart_->write(make_crsf_link_statistics_frame(simulated_link(frames_sent_)));
      return;
    case RcLinkMode::kIbus:
      uart_->write(make_ibus_frame(transmitter.pwm_widths()));
      return;
    case RcLinkMode::kPwm:
    case RcLinkMode::kPpm:
      break;
  }
  // rxdecoder may not be there yet or any more: then the frame is lost, as
  // pulses on an unwatched pin are.
  // Stamped on rxdecoder's time line: its simulated GPIO counts the same clock.
  const uint32_t tick = monotonic_tick();
  const std::string lines = mode_ == RcLinkMode::kPwm ? pwm_edge_lines(transmitter, tick) : ppm_edge_lines(transmitter, tick);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, kRxdecoderGpioSocket, sizeof address.sun_path - 1);
  sendto(socket_fd_, lines.data(), lines.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address),
         sizeof address);
}

std::optional<std::string> RcLink::radio_screen() {
  if (mode_ != RcLinkMode::kCrsf) return std::nullopt;
  uint8_t buffer[128];
  for (ssize_t count; (count = uart_->read(buffer, sizeof buffer)) > 0;) {
    from_receiver_.insert(from_receiver_.end(), buffer, buffer + count);
  }
  std::optional<std::string> shown;
  const auto frames = find_crsf_frames(from_receiver_);
  for (const CrsfFrameView& frame : frames) {
    if (frame.type != kCrsfTypeFlightMode || frame.payload.empty() || frame.payload.back() != 0) continue;
    shown = std::string(frame.payload.begin(), frame.payload.end() - 1);
  }
  // rxdecoder writes each frame whole; what is left after one is a frame to come.
  if (!frames.empty() || from_receiver_.size() > kLongestBacklog) from_receiver_.clear();
  return shown;
}
