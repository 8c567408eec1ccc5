// The camera's state on the radio's screen: with a CRSF receiver, the box
// sends a flight-mode frame (type 0x21, a short NUL-terminated text) about
// twice a second, which the receiver forwards to the transmitter, so a pilot
// sees that the camera records without looking at the box:
//   "REC 00:12"  recording, minutes and seconds since the box saw it start
//   "STBY"       the camera is there and not recording
//   "NO CAM"     no telemetry from the camera
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/status_block.h"
#include "protocol/crsf.h"

class FlightModeReport {
 public:
  static constexpr uint32_t kPeriodMs = 500;

  explicit FlightModeReport(const StatusBlock& status);

  // The frame due at now (ms): one every kPeriodMs, empty in between; valid
  // until the next call.
  std::span<const uint8_t> due(uint32_t now);
  // The text for the camera's state as the block shows it at now.
  std::string text(uint32_t now);

 private:
  const StatusBlock& status_;
  bool sent_any_ = false;
  uint32_t last_sent_ = 0;
  bool recording_ = false;
  uint32_t recording_since_ = 0;
  // Address, length, type, up to 15 characters and their NUL, CRC.
  std::array<uint8_t, kCrsfLongestFlightMode + 5> frame_{};  // address, length, type, text, NUL, crc
};
