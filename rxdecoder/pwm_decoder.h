// PWM: one receiver channel per GPIO pin, each a pulse of about 1000 to 2000 µs
// every 20 ms; the channel value is the pulse's high time in microseconds.
// Every plausible pulse reports the widths of all pins, once three or more
// pins carry pulses. Each channel times out on its own: a pin without a
// plausible pulse for more than 300 ms reads 0 (a loose lead stops driving its
// function), and fewer than three live pins report nothing, which the input
// then takes as a loss.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "rxdecoder/rc_protocol.h"

class PwmDecoder : public RcProtocol {
 public:
  // pins[i] carries channel i; at most kRcFrameValues pins.
  explicit PwmDecoder(std::span<const unsigned> pins);

  RcResult on_edge(unsigned pin, unsigned level, uint32_t tick) override;
  void reset() override;

 private:
  struct Channel {
    uint32_t rising_tick = 0;
    uint32_t pulse_tick = 0;   // the end of the last plausible pulse
    bool rising = false;       // a rising edge was seen since the last falling one
    bool live = false;         // a plausible pulse within the silence time
  };

  const std::vector<unsigned> pins_;
  std::vector<Channel> channels_;
  std::vector<uint16_t> widths_;  // µs, 0 = none
};
