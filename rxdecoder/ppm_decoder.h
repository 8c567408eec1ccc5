// PPM: all channels of a receiver on one pin, as a train of pulses whose rising
// edges are one channel value (about 1000 to 2000 µs) apart, and a sync gap of
// at least 4000 µs between frames. Fed one edge at a time; each frame is
// reported at the sync gap that ends it, with up to 8 channels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "common/clock.h"
#include "rxdecoder/rc_handlers.h"

class PpmDecoder {
 public:
  static constexpr size_t kReportedValues = 16;

  PpmDecoder(uint8_t source, uint16_t sync_gap_us, RcFrameHandler on_frame, RcLostHandler on_lost,
             MillisecondClock clock = now_ms);

  // Arms the decoder once its pins are set up; tick is the GPIO tick now.
  void start(uint32_t tick);

  // One edge of any of the decoder's pins (the pin does not matter); only
  // rising edges count. tick in µs, wrapping at 2^32.
  void on_edge(unsigned pin, int level, uint32_t tick);

  // Every 200 ms on the main thread: re-enables decoding after a loss, and
  // declares the signal lost after 300 ms without a pulse.
  void periodic_check(uint32_t now);

 private:
  void report_zeros_and_lose();

  // Edges or bytes arrive on one thread, the checks on the main thread.
  std::mutex mutex_;
  const uint8_t source_;
  const uint16_t sync_gap_us_;
  RcFrameHandler on_frame_;
  RcLostHandler on_lost_;
  MillisecondClock clock_;
  std::array<uint16_t, kReportedValues> intervals_{};  // µs; only the first 8 are ever filled
  uint32_t previous_tick_ = 0;
  uint8_t interval_count_ = 0;
  uint32_t last_pulse_time_ = 0;  // ms, 0 = none
  bool initialised_ = false;
  bool active_ = false;
  bool synced_ = false;
};
