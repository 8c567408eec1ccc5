// SBus: a serial stream of 25-byte frames carrying 16 channels of 11 bits and a
// failsafe flag (the frame layout is in wire/sbus_frame.h). A receiver sends
// a frame's bytes back to back (3 ms at 100000 baud) every 7 or 14 ms, so
// frames are told apart by the pauses between them as well as by their start
// and end bytes: a frame is taken only when its start byte follows a pause
// or the end of the frame before it, its bytes come without a pause, its end
// byte is a known one, and a pause or the next start byte follows it. A stray
// byte, or a reader joining in the middle of a frame, then costs a frame and
// never yields one.
//
// Frames without failsafe pass their channels on; a change of the failsafe
// flag, either way, is reported as the receiver's loss. Nothing had been seen
// before the first frame, so the first one is followed by a loss.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "rxdecoder/rc_protocol.h"

class SbusDecoder : public RcProtocol {
 public:
  static constexpr size_t kChannelCount = 16;
  // No byte for this long separates frames. Well above the spacing of the
  // chunks in which a UART hands over one frame, well below the shortest
  // pause between frames (4 ms).
  static constexpr uint32_t kPauseUs = 3000;

  RcResult on_byte(uint8_t byte, uint32_t time_us) override;
  RcResult on_quiet(uint32_t time_us) override;
  void reset() override;

 private:
  RcResult take_frame();

  std::array<uint8_t, 25> frame_{};
  size_t position_ = 0;  // 0 = waiting for a start byte
  uint32_t last_byte_time_ = 0;
  bool any_byte_ = false;
  bool quiet_ = false;         // the line was seen quiet since the last byte
  bool after_frame_ = false;   // the last byte ended a frame that was taken
  bool frame_waiting_ = false; // a whole frame waits for what follows it
  std::array<uint16_t, kChannelCount> channels_{};
  int previous_failsafe_ = -1;  // matches neither 0 nor 1 before the first frame
};
