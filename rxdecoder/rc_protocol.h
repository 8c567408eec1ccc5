// One RC protocol's framing: a pure state machine fed what the receiver sends,
// pulses (GPIO edges with their µs ticks) or bytes (with the µs time they were
// read), that returns a frame or nothing. It has no clock, thread, lock or
// handler of its own: RcInput wraps it with the loss rule and the handlers.
// A new protocol is one more implementation of this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// A receiver that yields no frame for longer than this has lost its signal; a
// PWM channel without a pulse for this long reads 0.
inline constexpr uint32_t kRcSilenceMs = 300;

// The most values one frame carries (PPM and SBus report 16).
inline constexpr size_t kRcFrameValues = 16;

// Servo pulses of PWM and PPM run 1000-2000 µs, with some trim and travel
// beyond; a pulse outside these bounds is a glitch, never a stick.
inline constexpr uint32_t kShortestPulseUs = 750;
inline constexpr uint32_t kLongestPulseUs = 2250;

// What a receiver reports about its radio link (CRSF link statistics). RSSI
// in dBm (negative), SNR in dB, link quality in % of packets received;
// tx_power is the protocol's power code.
struct RcLinkStatistics {
  int8_t uplink_rssi_1 = 0;
  int8_t uplink_rssi_2 = 0;
  uint8_t uplink_link_quality = 0;
  int8_t uplink_snr = 0;
  uint8_t active_antenna = 0;
  uint8_t rf_mode = 0;
  uint8_t tx_power = 0;
  int8_t downlink_rssi = 0;
  uint8_t downlink_link_quality = 0;
  int8_t downlink_snr = 0;
};

struct RcFrame {
  // Channel values (µs for PWM and PPM, 0-2047 for SBus), 0 = no value; in
  // the protocol's own buffer, valid until its next input. Empty when the
  // frame carries nothing to pass on (an SBus frame in failsafe).
  std::span<const uint16_t> values;
  // The receiver itself reports its radio link gone or back (the SBus
  // failsafe flag changed): a loss follows the values, if any.
  bool receiver_lost = false;
  // The receiver's report on its link, when this input carried one.
  std::optional<RcLinkStatistics> link;
};

using RcResult = std::optional<RcFrame>;

class RcProtocol {
 public:
  virtual ~RcProtocol() = default;

  // Pulse protocols: one edge in the order they happened; level 1 rising, 0
  // falling; tick in µs, wrapping at 2^32.
  virtual RcResult on_edge(unsigned, unsigned, uint32_t) { return std::nullopt; }
  // Serial protocols: one byte, read at time_us (µs on a monotonic clock,
  // wrapping at 2^32). Bytes read together share a time.
  virtual RcResult on_byte(uint8_t, uint32_t) { return std::nullopt; }
  // Serial protocols: the line has been quiet from the last byte until time_us.
  virtual RcResult on_quiet(uint32_t) { return std::nullopt; }
  // After a loss: partial frames and old values are forgotten, and the next
  // frame is taken only once the stream is found in step again.
  virtual void reset() = 0;
};
