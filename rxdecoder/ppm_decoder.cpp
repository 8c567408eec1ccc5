#include "rxdecoder/ppm_decoder.h"

#include <utility>

namespace {

// A gap longer than this is no frame boundary, so it does not sync.
constexpr uint32_t kLongestSyncGapUs = 25000;
// Only the first 8 channels of a frame are kept.
constexpr uint8_t kKeptChannels = 8;
// A first channel of 1 to 830 µs is no servo value: the stream is garbled.
constexpr uint16_t kShortestFirstChannelUs = 830;
constexpr uint32_t kSilenceMs = 300;

}  // namespace

PpmDecoder::PpmDecoder(uint8_t source, uint16_t sync_gap_us, RcFrameHandler on_frame, RcLostHandler on_lost,
                       MillisecondClock clock)
    : source_(source),
      sync_gap_us_(sync_gap_us),
      on_frame_(std::move(on_frame)),
      on_lost_(std::move(on_lost)),
      clock_(std::move(clock)) {}

void PpmDecoder::start(uint32_t tick) {
  std::lock_guard<std::mutex> lock(mutex_);
  previous_tick_ = tick;
  intervals_.fill(0);
  initialised_ = true;
  active_ = true;
}

void PpmDecoder::on_edge(unsigned, int level, uint32_t tick) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (level == 0 || !active_) return;
  if (previous_tick_ == 0) {
    previous_tick_ = tick;
    return;
  }
  const uint32_t delta = tick - previous_tick_;
  previous_tick_ = tick;

  if (!synced_) {
    synced_ = delta >= sync_gap_us_ && delta <= kLongestSyncGapUs;
    return;
  }
  last_pulse_time_ = clock_();
  if (delta < sync_gap_us_) {
    if (interval_count_ < kKeptChannels) intervals_[interval_count_++] = static_cast<uint16_t>(delta);
    return;
  }

  // The sync gap ends the frame. Intervals stay from frame to frame: a shorter
  // frame reports the previous frame's values in its upper entries.
  interval_count_ = 0;
  if (intervals_[0] == 0 || intervals_[0] > kShortestFirstChannelUs) {
    on_frame_(source_, intervals_.data(), intervals_.size());
    return;
  }
  last_pulse_time_ = 0;
  active_ = false;
  report_zeros_and_lose();
}

void PpmDecoder::periodic_check(uint32_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!initialised_) return;
  active_ = true;
  if (last_pulse_time_ != 0 && now - last_pulse_time_ > kSilenceMs) {
    last_pulse_time_ = 0;
    active_ = false;
    if (synced_) report_zeros_and_lose();
  }
}

void PpmDecoder::report_zeros_and_lose() {
  intervals_.fill(0);
  on_frame_(source_, intervals_.data(), intervals_.size());
  on_lost_(source_);
}
