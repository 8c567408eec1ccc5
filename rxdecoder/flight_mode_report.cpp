#include "rxdecoder/flight_mode_report.h"

#include <algorithm>
#include <cstdio>

#include "common/clock.h"
#include "common/shared_field.h"
#include "protocol/crsf.h"

FlightModeReport::FlightModeReport(const StatusBlock& status) : status_(status) {}

std::span<const uint8_t> FlightModeReport::due(uint32_t now) {
  if (sent_any_ && elapsed_ms(last_sent_, now) < kPeriodMs) return {};
  sent_any_ = true;
  last_sent_ = now;
  const std::string shown = text(now).substr(0, kCrsfLongestFlightMode);
  // Length counts type, text, its NUL and the CRC.
  frame_[0] = kCrsfAddressFlightController;
  frame_[1] = static_cast<uint8_t>(shown.size() + 3);
  frame_[2] = kCrsfTypeFlightMode;
  std::copy(shown.begin(), shown.end(), frame_.begin() + 3);
  frame_[3 + shown.size()] = 0;
  frame_[4 + shown.size()] = crsf_crc8({&frame_[2], shown.size() + 2});
  return std::span<const uint8_t>(frame_.data(), shown.size() + 5);
}

// Recording: a state other than 0 without the stopped flag, as the camera
// reports it (the telemetry decoder keeps both in the block).
std::string FlightModeReport::text(uint32_t now) {
  const bool camera = load_field(status_.telemetry_connected) != 0;
  const bool recording =
      camera && load_field(status_.recording_state) != 0 && load_field(status_.camera_flag_3) == 0;
  if (recording && !recording_) recording_since_ = now;
  recording_ = recording;
  if (!camera) return "NO CAM";
  if (!recording) return "STBY";
  const uint32_t seconds = elapsed_ms(recording_since_, now) / 1000;
  char shown[kCrsfLongestFlightMode + 1];
  std::snprintf(shown, sizeof shown, "REC %02u:%02u", seconds / 60, seconds % 60);
  return shown;
}
