/*
 * Checks that FlightModeReport, reading a StatusBlock the test fills in, hands out a CRSF
 * flight-mode frame only when one is due, with text for the camera state and the time recorded so
 * far. show copies a test camera state into the block before each due call. text_of turns the
 * frame back into its text.
 */
#include "rxdecoder/flight_mode_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/crsf_frame.h"

namespace {

// Gives the text, without its trailing zero byte, only when the bytes hold exactly one flight-mode
// frame addressed to the flight controller. Anything else gives a marker string that no expected
// text equals.
std::string text_of(std::span<const uint8_t> bytes) {
  const auto frames = find_crsf_frames(bytes);
  if (frames.size() != 1 || frames[0].address != kCrsfAddressFlightController ||
      frames[0].type != kCrsfTypeFlightMode || frames[0].payload.empty() || frames[0].payload.back() != 0) {
    return "(no flight-mode frame)";
  }
  return std::string(frames[0].payload.begin(), frames[0].payload.end() - 1);
}

struct Camera {
  bool connected;
  uint8_t recording_state;
  bool stopped;
};

void show(StatusBlock& status, const Camera& camera) {
  status.telemetry_connected = camera.connected;
  status.recording_state = camera.recording_state;
  status.camera_flag_3 = camera.stopped;
}

// The radio shows what the camera does, and for how long it has recorded.
TEST(FlightModeReport, ShowsTheCameraStateTwiceASecond) {
  StatusBlock status{};
  FlightModeReport report(status);
  struct Step {
    uint32_t now;
    Camera camera;
    const char* shown;  // nullptr: nothing due
  };
  // Times are in ms. 10499 is 499 after the first report, so nothing is due, and 10500 is 500
  // after it. Recording shows from 11000, so 23000 reads 00:12 and 72000 reads 01:01. A reported
  // stop and a new take at 81000 restart the count at 00:00.
  const Step steps[] = {
      {10000, {false, 0, false}, "NO CAM"},
      {10499, {true, 0, false}, nullptr},
      {10500, {true, 0, false}, "STBY"},
      {11000, {true, 1, false}, "REC 00:00"},
      {23000, {true, 2, false}, "REC 00:12"},
      {23400, {true, 2, false}, nullptr},
      {11000 + 61 * 1000, {true, 2, false}, "REC 01:01"},
      {80000, {true, 2, true}, "STBY"},  // the camera reports the stop
      {81000, {true, 1, false}, "REC 00:00"},
      {82000, {false, 1, false}, "NO CAM"},
  };
  for (const Step& step : steps) {
    show(status, step.camera);
    const auto frame = report.due(step.now);
    if (step.shown == nullptr) {
      EXPECT_TRUE(frame.empty()) << step.now;
    } else {
      EXPECT_EQ(text_of(frame), step.shown) << step.now;
    }
  }
}

// Takes of over 99 minutes count on, not round.
TEST(FlightModeReport, LongTakesKeepTheirFormat) {
  StatusBlock status{};
  show(status, {true, 1, false});
  FlightModeReport report(status);
  report.due(1000);
  // Recording first shows at 1000, so 125 min 7 s later the minutes field grows to three digits.
  EXPECT_EQ(text_of(report.due(1000 + 125 * 60 * 1000 + 7000)), "REC 125:07");
}

}  // namespace
