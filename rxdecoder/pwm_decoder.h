// PWM: one receiver channel per GPIO pin, each a pulse of about 1000 to 2000 µs
// every 20 ms; the channel value is the pulse's high time in microseconds.
// Fed one edge at a time (pin, level, tick) as the GPIO alert delivers them;
// every edge reports the widths of all pins once three or more are alive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "common/clock.h"
#include "rxdecoder/rc_handlers.h"

class PwmDecoder {
 public:
  // pins[i] carries channel i.
  PwmDecoder(uint8_t source, std::span<const unsigned> pins, RcFrameHandler on_frame, RcLostHandler on_lost,
             MillisecondClock clock = now_ms);

  // Arms the decoder once the pins are set up: every pin's rising edge is
  // taken as having been at tick (the GPIO tick now), nothing is alive yet.
  // Edges before this are ignored.
  void start(uint32_t tick);

  // One edge: level 1 rising, any other falling; tick in µs, wrapping at 2^32.
  void on_edge(unsigned pin, int level, uint32_t tick);

  // Every 200 ms on the main thread: re-enables reporting after a loss, and
  // declares the signal lost after 300 ms without edges or with only two pins
  // alive.
  void periodic_check(uint32_t now);

  std::span<const unsigned> pins() const { return pins_; }

 private:
  void lose();

  // Edges or bytes arrive on one thread, the checks on the main thread.
  std::mutex mutex_;
  const uint8_t source_;
  const std::vector<unsigned> pins_;
  RcFrameHandler on_frame_;
  RcLostHandler on_lost_;
  MillisecondClock clock_;
  std::vector<uint32_t> rising_tick_;
  std::vector<uint16_t> width_;      // µs, 0 = none
  std::vector<uint32_t> edge_time_;  // ms, 0 = none
  uint32_t any_edge_time_ = 0;       // ms, 0 = none
  size_t active_count_ = 0;
  bool initialised_ = false;
  bool enabled_ = false;
  bool signal_present_ = false;
};
