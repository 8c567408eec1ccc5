// PPM: all channels of a receiver on one pin, as a train of pulses whose rising
// edges are one channel value (about 1000 to 2000 µs) apart, and a sync gap of
// at least 4000 µs between frames. Each frame is reported at the sync gap that
// ends it, with up to 8 channels in 16 values. A frame holding an implausible
// interval (a noise edge splits one, a lost edge merges two) is dropped whole,
// and after a loss frames are taken again only from a sync gap on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "rxdecoder/rc_protocol.h"

class PpmDecoder : public RcProtocol {
 public:
  explicit PpmDecoder(uint16_t sync_gap_us);

  // Any pin of the decoder (the pin does not matter); only rising edges count.
  RcResult on_edge(unsigned pin, unsigned level, uint32_t tick) override;
  void reset() override;

 private:
  const uint16_t sync_gap_us_;
  static constexpr size_t kKeptChannels = 8;

  // The reported values; only the first 8 are ever filled. They stay from
  // frame to frame: a frame with fewer channels reports the previous frame's
  // values above its own.
  std::array<uint16_t, kRcFrameValues> intervals_{};
  // The frame being received, copied to intervals_ when it ends well.
  std::array<uint16_t, kKeptChannels> receiving_{};
  uint32_t previous_tick_ = 0;
  bool have_previous_ = false;
  uint8_t interval_count_ = 0;  // in the current frame
  bool frame_garbled_ = false;  // the current frame holds an implausible interval
  bool synced_ = false;
};
