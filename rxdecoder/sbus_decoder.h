// SBus: a serial stream of 25-byte frames carrying 16 channels of 11 bits and a
// failsafe flag (the frame layout is in wire/sbus_frame.h). Fed the bytes read
// from the UART in order; finds the frames, passes on the channels of frames
// without failsafe and reports a loss when the failsafe flag changes or the
// frames stop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "common/clock.h"
#include "rxdecoder/rc_handlers.h"

class SbusDecoder {
 public:
  static constexpr size_t kChannelCount = 16;

  SbusDecoder(uint8_t source, RcFrameHandler on_frame, RcLostHandler on_lost, MillisecondClock clock = now_ms);

  // Bytes as read from the UART; each frame is handled as its end byte arrives.
  void on_bytes(std::span<const uint8_t> bytes);
  void on_byte(uint8_t byte);

  // Every 200 ms on the main thread: re-enables reporting after a loss, and
  // declares the signal lost after 300 ms without a frame.
  void periodic_check(uint32_t now);

 private:
  void take_byte(uint8_t byte);
  void on_frame_complete();
  void report_zeros_and_lose();

  // Edges or bytes arrive on one thread, the checks on the main thread.
  std::mutex mutex_;
  const uint8_t source_;
  RcFrameHandler on_frame_;
  RcLostHandler on_lost_;
  MillisecondClock clock_;
  std::array<uint8_t, 25> frame_{};
  size_t position_ = 0;  // 0 = waiting for the start byte
  std::array<uint16_t, kChannelCount> channels_{};
  int previous_failsafe_ = -1;  // matches neither 0 nor 1 before the first frame
  uint32_t last_frame_time_ = 0;  // ms, 0 = none
  bool enabled_ = true;
  bool signal_present_ = false;
};
