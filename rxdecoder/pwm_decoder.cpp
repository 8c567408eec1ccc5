#include "rxdecoder/pwm_decoder.h"

#include <algorithm>
#include <utility>

namespace {

// Servo pulses are 1000-2000 µs; anything longer is not a channel value.
constexpr uint16_t kLongestPulseUs = 2500;
// A pin without an edge for this long is dead.
constexpr uint32_t kSilenceMs = 300;
// Fewer live pins than this is no receiver; exactly two also counts as lost.
constexpr size_t kLeastLivePins = 3;

}  // namespace

PwmDecoder::PwmDecoder(uint8_t source, std::span<const unsigned> pins, RcFrameHandler on_frame, RcLostHandler on_lost,
                       MillisecondClock clock)
    : source_(source),
      pins_(pins.begin(), pins.end()),
      on_frame_(std::move(on_frame)),
      on_lost_(std::move(on_lost)),
      clock_(std::move(clock)),
      rising_tick_(pins.size(), 0),
      width_(pins.size(), 0),
      edge_time_(pins.size(), 0) {}

void PwmDecoder::start(uint32_t tick) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::fill(rising_tick_.begin(), rising_tick_.end(), tick);
  std::fill(width_.begin(), width_.end(), 0);
  std::fill(edge_time_.begin(), edge_time_.end(), 0);
  active_count_ = 0;
  signal_present_ = false;
  initialised_ = true;
  enabled_ = true;
}

void PwmDecoder::on_edge(unsigned pin, int level, uint32_t tick) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!enabled_) return;
  // The last entry with that pin number carries it.
  const auto found = std::find(pins_.rbegin(), pins_.rend(), pin);
  if (found == pins_.rend()) return;
  const size_t index = static_cast<size_t>(pins_.rend() - found) - 1;

  if (level == 1) {
    rising_tick_[index] = tick;
  } else {
    // Tick differences are taken modulo 2^32, so a wrap in the pulse is harmless.
    const auto width = static_cast<uint16_t>(tick - rising_tick_[index]);
    width_[index] = width > kLongestPulseUs ? 0 : width;
  }
  const uint32_t now = clock_();
  edge_time_[index] = now;
  any_edge_time_ = now;
  if (active_count_ >= kLeastLivePins) {
    signal_present_ = true;
    on_frame_(source_, width_.data(), width_.size());
  }
}

void PwmDecoder::periodic_check(uint32_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!initialised_) return;
  enabled_ = true;
  if (any_edge_time_ != 0 && now - any_edge_time_ > kSilenceMs) {
    lose();
    return;
  }
  active_count_ = static_cast<size_t>(std::count_if(edge_time_.begin(), edge_time_.end(), [now](uint32_t time) {
    return time != 0 && now - time < kSilenceMs;
  }));
  if (active_count_ == 2) lose();
}

// No frame of zeros: the lost handler clears the values itself.
void PwmDecoder::lose() {
  any_edge_time_ = 0;
  std::fill(width_.begin(), width_.end(), 0);
  std::fill(edge_time_.begin(), edge_time_.end(), 0);
  enabled_ = false;
  active_count_ = 0;
  if (signal_present_) {
    signal_present_ = false;
    on_lost_(source_);
  }
}
