#include "rxdecoder/pwm_decoder.h"

#include <algorithm>

namespace {

constexpr int32_t kSilenceUs = kRcSilenceMs * 1000;
// Fewer live pins than this is no receiver.
constexpr size_t kLeastLivePins = 3;

}  // namespace

PwmDecoder::PwmDecoder(std::span<const unsigned> pins)
    : pins_(pins.begin(), pins.begin() + static_cast<std::ptrdiff_t>(std::min(pins.size(), kRcFrameValues))),
      channels_(pins_.size()),
      widths_(pins_.size(), 0) {}

RcResult PwmDecoder::on_edge(unsigned pin, unsigned level, uint32_t tick) {
  // The last entry with that pin number carries it.
  const auto found = std::find(pins_.rbegin(), pins_.rend(), pin);
  if (found == pins_.rend()) return std::nullopt;
  Channel& channel = channels_[static_cast<size_t>(pins_.rend() - found) - 1];

  if (level == 1) {
    channel.rising_tick = tick;
    channel.rising = true;
    return std::nullopt;
  }
  if (!channel.rising) return std::nullopt;
  channel.rising = false;
  // Tick differences are taken modulo 2^32, so a wrap in the pulse is harmless.
  const uint32_t width = tick - channel.rising_tick;
  if (width < kShortestPulseUs || width > kLongestPulseUs) return std::nullopt;
  const size_t index = static_cast<size_t>(&channel - channels_.data());
  widths_[index] = static_cast<uint16_t>(width);
  channel.pulse_tick = tick;
  channel.live = true;

  // Edges come every few ms while pins are alive, so a dead pin is seen here
  // long before its tick difference could wrap; once dead it stays so until
  // its next pulse. A pulse that ended a little after this edge (pins are
  // delivered one after the other) is fresh.
  size_t live_pins = 0;
  for (size_t i = 0; i < channels_.size(); ++i) {
    Channel& other = channels_[i];
    if (other.live && static_cast<int32_t>(tick - other.pulse_tick) > kSilenceUs) {
      other.live = false;
      widths_[i] = 0;
    }
    if (other.live) ++live_pins;
  }
  if (live_pins < kLeastLivePins) return std::nullopt;
  return RcFrame{widths_};
}

void PwmDecoder::reset() {
  std::fill(channels_.begin(), channels_.end(), Channel{});
  std::fill(widths_.begin(), widths_.end(), 0);
}
