#include "rxdecoder/ppm_decoder.h"

#include <algorithm>

namespace {

// A gap longer than this is no frame boundary, so it does not sync.
constexpr uint32_t kLongestSyncGapUs = 25000;

}  // namespace

PpmDecoder::PpmDecoder(uint16_t sync_gap_us) : sync_gap_us_(sync_gap_us) {}

RcResult PpmDecoder::on_edge(unsigned, unsigned level, uint32_t tick) {
  if (level == 0) return std::nullopt;
  if (!have_previous_) {
    previous_tick_ = tick;
    have_previous_ = true;
    return std::nullopt;
  }
  const uint32_t delta = tick - previous_tick_;
  previous_tick_ = tick;

  // The first sync gap only puts the decoder in step; the frame after it is
  // the first one reported.
  if (!synced_) {
    synced_ = delta >= sync_gap_us_ && delta <= kLongestSyncGapUs;
    interval_count_ = 0;
    frame_garbled_ = false;
    return std::nullopt;
  }
  if (delta < sync_gap_us_) {
    if (interval_count_ < kKeptChannels) {
      if (delta < kShortestPulseUs || delta > kLongestPulseUs) frame_garbled_ = true;
      receiving_[interval_count_++] = static_cast<uint16_t>(delta);
    }
    return std::nullopt;
  }

  // The sync gap ends the frame and starts the next one in step.
  const uint8_t count = interval_count_;
  const bool garbled = frame_garbled_;
  interval_count_ = 0;
  frame_garbled_ = false;
  if (garbled || count == 0) return std::nullopt;
  std::copy_n(receiving_.begin(), count, intervals_.begin());
  return RcFrame{intervals_};
}

void PpmDecoder::reset() {
  intervals_.fill(0);
  have_previous_ = false;
  interval_count_ = 0;
  frame_garbled_ = false;
  synced_ = false;
}
