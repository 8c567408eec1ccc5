// What rxdecoder does with decoded channel values: the RC state machine that
// calibrates the sticks (minimum, maximum, centre), finds the PAN and TILT
// channels by watching which stick moves, saves the calibration file and, once
// active, publishes every mapped channel as a smoothed position from -1 to +1
// in the status block, where camhub's RC control reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "common/boot_partition.h"
#include "common/status_block.h"

// One channel's calibration in stick units (µs for PWM and PPM, 0-2047 for SBus).
struct ChannelCalibration {
  uint16_t min = 0;
  uint16_t max = 0;
  uint16_t centre = 0;

  bool operator==(const ChannelCalibration&) const = default;
};

// Entry i is channel i: 0-15 RC1, 16-31 RC2.
using CalibrationTable = std::array<ChannelCalibration, kRcChannels>;

// The calibration file is the table's exact image, no header: for channel i at
// offset 6 * i min, max, centre, each u16 little-endian.
inline constexpr size_t kCalibrationFileSize = 6 * kRcChannels;
std::array<uint8_t, kCalibrationFileSize> calibration_file_bytes(const CalibrationTable& table);
// A short image leaves the rest of the table 0.
CalibrationTable calibration_from_file_bytes(std::span<const uint8_t> bytes);

// Zeroes the status block's RC areas at start-up: status line to the end of the
// RC fields before the channel values, function raw values, positions and
// proportions, RC switch, command mailbox and channel values. The
// channel-function table stays as it is.
void zero_rc_areas(StatusBlock& status);

class CalibrationMachine {
 public:
  // calibration_path is the calibration file (on the box "/boot/rxdecoder.cal"),
  // saved through boot. exponential shapes PAN, TILT and functions 8-10.
  CalibrationMachine(StatusBlock& status, BootPartition& boot, std::string calibration_path, bool exponential);

  // Start-up: "Loading calibration data...", then reads the calibration file
  // ("Calibration data loaded") or, when it is missing or shorter than the
  // table, runs uncalibrated ("Calibration data loading error"); either way
  // state 0 is published. True when it was read.
  bool load_calibration(uint32_t now);

  // The frame handler: values[0..count) of source 0 (RC1) or 1 (RC2), count at
  // most 16, received at now (now_ms).
  void on_frame(uint8_t source, const uint16_t* values, size_t count, uint32_t now);
  // The lost handler: either source's signal went away at now.
  void on_lost(uint8_t source, uint32_t now);

  RcInputState state() const;
  bool calibrated() const;
  CalibrationTable table() const;

 private:
  void enter(RcInputState state, uint32_t now);
  void start_pan_search(RcInputState return_state, uint32_t now);
  void start_tilt_search(RcInputState return_state, uint32_t now);
  bool calibrating_travel() const;
  void widen_travel(size_t first, size_t last);
  void calibrating(uint32_t now);
  void searching_pan(uint32_t now);
  void searching_tilt(uint32_t now);
  void waiting_centre(uint32_t now);
  void saving(uint32_t now);
  void active_step(uint32_t now);
  void release(uint8_t function);
  void clear_provisional(bool provisional, uint8_t function, const char* name);
  void set_status(const char* text);

  StatusBlock& status_;
  BootPartition& boot_;
  const std::string calibration_path_;
  const bool exponential_;

  // Frames and losses come from the GPIO alert thread, the SBus thread and the
  // main thread; one at a time, so a loss never meets a half-applied frame.
  mutable std::mutex mutex_;
  std::array<uint16_t, kRcChannels> values_{};    // 0 = no value
  std::array<uint16_t, kRcChannels> previous_{};  // each source's frame before, 0 = none
  bool rc_found_ = false;
  RcInputState state_ = kRcNoSignal;
  uint32_t state_time_ = 0;  // ms
  CalibrationTable table_{};
  bool calibrated_ = false;
  std::array<uint16_t, kRcChannels> baselines_{};
  bool pan_provisional_ = false;
  bool tilt_provisional_ = false;
  RcInputState return_state_ = kRcActive;
  std::array<double, kRcFunctions> filtered_{};
  uint8_t directions_ = 0;
  int16_t focus_delta_ = 0;  // last delta of function 7, 0 = none
};
