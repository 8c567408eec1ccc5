/*
 * Checks the status report formatter against a fixed block. format_status_block must reproduce a
 * golden text file kept beside this test, and rc_link_text must show the receiver's link figures
 * only while its report is fresh. recording_fixture builds one fully populated StatusBlock with
 * every timestamp set relative to kNow. Both tests pass kNow as the current time, so the ages come
 * out the same on every run. The golden text is read from disk on each run, so a change to the
 * report's layout means updating that file as well.
 */
#include "tools/status_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "common/text.h"

namespace {

// Large enough that every age subtracted in the fixture, the largest being 2500 ms, stays above
// zero, so no timestamp wraps below 0.
constexpr uint32_t kNow = 1000000;

// A block as camhub and rxdecoder leave it while recording in 4K with one RC
// receiver active.
StatusBlock recording_fixture() {
  StatusBlock b;
  // Zeroing the whole block first makes every field the fixture leaves alone read as zero,
  // including the unused ends of text arrays. The golden text therefore never depends on leftover
  // stack contents.
  std::memset(&b, 0, sizeof b);
  b.client_count = 2;
  b.telemetry_connected = 1;
  copy_text(b.video_status, "video disconnected");
  b.gimbal_angle_c = -180;
  b.gimbal_angle_a = 12;
  b.gimbal_angle_b = -3;
  b.gimbal_flag = 1;
  b.recording_state = 1;
  b.last_recording_state = 1;
  // The recording state is reported as having changed 2500 ms before the time the report is made
  // for.
  b.recording_change_time = kNow - 2500;
  b.recording_time = 4000;
  b.camera_mode = 1;
  copy_text(b.camera_mode_name, "video");
  b.exposure_mode = 4;
  copy_text(b.exposure_mode_name, "M");
  b.resolution_code = 22;
  copy_text(b.resolution_name, "4K");
  b.video_width = 4096;
  b.video_height = 2160;
  b.frame_rate_code = 2;
  b.frame_rate = 25;
  copy_text(b.white_balance_name, "auto");
  b.settings_value_2 = 2.8;
  b.iso = 400;
  b.iso_code = 5;
  b.shutter_code = 0x009F40;
  copy_text(b.shutter_text, "1/8000 ");
  b.ev_code = 13;
  b.ev = -1.0;
  b.colour_code = 23;
  copy_text(b.colour_name, "d-log");
  b.photo_format_code = 1;
  copy_text(b.photo_format_name, "JPG");
  b.report_bytes[0] = 7;
  b.mode_report_words[2] = 120;
  b.report58_values[0] = 1.23;
  b.tracking_active = 1;
  b.tracking_rect[0] = 0.5f;
  b.tracking_rect[2] = 0.1f;
  b.tracking_report_time = kNow - 100;
  b.histogram[0] = 255;
  b.histogram[63] = 9;
  b.orientation_locked = 1;
  b.display_enabled = 1;
  b.focus_x = 0.5;
  b.focus_y = 0.25;
  copy_text(b.rc_status, "RC active");
  b.rc_input_state = 6;
  b.rc_directions = 0x09;  // pan above, tilt below
  b.rc_link_time = kNow - 200;
  b.rc_uplink_rssi_1 = -67;
  b.rc_uplink_rssi_2 = -70;
  b.rc_uplink_link_quality = 100;
  b.rc_uplink_snr = -3;
  b.rc_rf_mode = 4;
  b.rc_tx_power = 3;
  b.rc_downlink_rssi = -55;
  b.rc_downlink_link_quality = 98;
  b.rc_downlink_snr = 11;
  for (auto& value : b.channel_values) value = 1500;
  // Every function byte starts as 0xFF, so only channels 0, 1 and 4 carry another code below.
  // Every channel value is the same 1500.
  std::memset(b.channel_functions, 0xFF, sizeof b.channel_functions);
  b.channel_functions[0] = 0;
  b.channel_functions[1] = 1;
  b.channel_functions[4] = 30;  // a code without a name
  b.function_raw_values[0] = 1900;
  b.function_positions[0] = 0.8;
  b.function_proportions[0] = 0.9;
  copy_text(b.mailbox, "{\"cmd\":\"shot\"}\n");
  return b;
}

// Reads a file from the directory of this source file, found by cutting __FILE__ after its last
// '/'. With no '/', rfind gives npos, npos + 1 wraps to 0, and the name is used as given. A
// missing file yields an empty string, so the comparison then fails instead of the test crashing.
std::string golden(const char* name) {
  std::string path = __FILE__;
  path = path.substr(0, path.rfind('/') + 1) + name;
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(StatusReport, ShowsEveryFieldGrouped) {
  // The whole report is compared as one string, so any change in order, spacing or grouping shows
  // up as a mismatch against the golden file.
  EXPECT_EQ(format_status_block(recording_fixture(), kNow), golden("status_report.golden"));
}

TEST(StatusReport, LinkTextShowsAFreshReportOnly) {
  StatusBlock block = recording_fixture();
  // Each case changes only the report time. The ages are 200, 1500 and 1501 ms, so 1500 ms is the
  // oldest report still shown, and a time of 0 counts as stale.
  struct Case {
    uint32_t time;
    const char* shown;
  } cases[] = {
      {kNow - 200, "RSSI -67 dBm  LQ 100 %"},
      {kNow - 1500, "RSSI -67 dBm  LQ 100 %"},
      {kNow - 1501, ""},
      {0, ""},
      {kNow + 5, "RSSI -67 dBm  LQ 100 %"},  // written after now was read
  };
  for (const Case& c : cases) {
    block.rc_link_time = c.time;
    // Streaming c.time into the failure message names the case that broke.
    EXPECT_EQ(rc_link_text(block, kNow), c.shown) << c.time;
  }
  block.rc_uplink_rssi_2 = -40;  // the other antenna hears better
  block.rc_link_time = kNow;
  // Of the two uplink RSSI values, -40 is higher than -67, and the text shows the higher one.
  EXPECT_EQ(rc_link_text(block, kNow), "RSSI -40 dBm  LQ 100 %");
}

}  // namespace
