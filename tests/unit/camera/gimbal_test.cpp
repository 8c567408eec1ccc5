/*
 * Drives GimbalSpeedState through a CameraRig and decodes the gimbal speed packets the port
 * records, checking when packets go out and what speeds they carry. Command requests and viewer
 * messages (scaled by 4000) are summed, inverted per axis by the config flags, and scaled by 1000
 * onto the wire. Non-zero speeds go out only on motion_pass, while a stop that leaves no motion
 * sends one zero packet at once. The last test shows the orientation lock, set through the
 * dispatcher, making an idle gimbal send pan 1 on every pass.
 */
#include "camhub/camera/gimbal.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "camhub/camera/dispatcher.h"
#include "common/little_endian.h"
#include "tests/support/camera_rig.h"
#include "tests/support/log_capture.h"

namespace {

// Every log line of this test program is read here, not on the terminal.
LogCapture log_lines;

// Speed packet payload as sent: pan, dutch, tilt.
using Wire = std::array<int16_t, 3>;

struct GimbalFixture : CameraRig {

  // The speed packets sent since the last call.
  std::vector<Wire> speeds() {
    // take() empties the port's record, so each call returns only the packets sent since the
    // previous call.
    std::vector<Wire> result;
    for (const auto& packet : port.take()) {
      // Byte 10 holds the command id 0x0C, and the three int16 values sit at offsets 11, 13 and
      // 15.
      EXPECT_EQ(packet.size(), 20u);
      EXPECT_EQ(packet[10], 0x0C);
      result.push_back({get_le16s(&packet[11]), get_le16s(&packet[13]), get_le16s(&packet[15])});
    }
    return result;
  }
};

using Speeds = std::vector<Wire>;

TEST(GimbalSpeedState, StopRequestSendsOneZeroPacketAndMotionStops) {
  GimbalFixture f;
  // A non-zero request is only stored; the packets come from the later motion passes, one per
  // pass, with 0.5 scaled to 500.
  f.gimbal.gimbal_request_speed(0.5, 0.0, 0.0);
  EXPECT_EQ(f.speeds(), Speeds{});
  f.gimbal.motion_pass();
  f.gimbal.motion_pass();
  EXPECT_EQ(f.speeds(), (Speeds{{500, 0, 0}, {500, 0, 0}}));

  f.gimbal.gimbal_request_speed(0.0, 0.0, 0.0);
  EXPECT_EQ(f.speeds(), (Speeds{{0, 0, 0}}));
  EXPECT_FALSE(f.gimbal.snapshot().moving);
  f.gimbal.motion_pass();
  EXPECT_EQ(f.speeds(), Speeds{});
}

// Viewer pan 2000 and dutch -4000 become 0.5 and -1.0. Added to the command's pan 0.25 and tilt
// 0.5, this gives pan 750, dutch -1000 and tilt 500 on the wire.
TEST(GimbalSpeedState, ViewerAndCommandSpeedsAreSummed) {
  GimbalFixture f;
  f.gimbal.apply_app_speed(1, 2000, 0, -4000);  // pan 0.5, dutch -1.0
  f.gimbal.gimbal_request_speed(0.25, 0.5, 0.0);
  f.gimbal.motion_pass();
  EXPECT_EQ(f.speeds(), (Speeds{{750, -1000, 500}}));

  // The command share stops, the viewer's keeps the gimbal moving.
  f.gimbal.gimbal_request_speed(0.0, 0.0, 0.0);
  // No packet goes out here because the viewer share still moves the gimbal; only a stop that
  // leaves every share at zero sends at once.
  EXPECT_EQ(f.speeds(), Speeds{});
  f.gimbal.motion_pass();
  EXPECT_EQ(f.speeds(), (Speeds{{500, -1000, 0}}));

  // A viewer's stop with no command speed stops at once.
  f.gimbal.apply_app_speed(1, 0, 0, 0);
  EXPECT_EQ(f.speeds(), (Speeds{{0, 0, 0}}));
  f.gimbal.motion_pass();
  EXPECT_EQ(f.speeds(), Speeds{});
}

TEST(GimbalSpeedState, ViewerMessagesOfOtherModesAreIgnored) {
  GimbalFixture f;
  // Only mode 1 is taken as a speed; modes 0 and 2 neither move nor stop the gimbal.
  f.gimbal.apply_app_speed(0, 4000, 4000, 4000);
  f.gimbal.apply_app_speed(2, 0, 0, 0);
  EXPECT_FALSE(f.gimbal.snapshot().moving);
  f.gimbal.motion_pass();
  EXPECT_EQ(f.speeds(), Speeds{});
}

TEST(GimbalSpeedState, CancellingTheCommandShareKeepsAViewersSpeed) {
  GimbalFixture f;
  f.gimbal.gimbal_request_speed(1.0, 0.0, 0.0);
  f.gimbal.cancel_command_speed();
  EXPECT_EQ(f.speeds(), (Speeds{{0, 0, 0}}));
  EXPECT_FALSE(f.gimbal.snapshot().moving);

  // Viewer tilt 4000 is 1.0, so after the command share is cancelled the next pass sends tilt 1000
  // alone.
  f.gimbal.apply_app_speed(1, 0, 4000, 0);
  f.gimbal.gimbal_request_speed(1.0, 0.0, 0.0);
  f.gimbal.cancel_command_speed();
  EXPECT_EQ(f.speeds(), Speeds{});
  f.gimbal.motion_pass();
  EXPECT_EQ(f.speeds(), (Speeds{{0, 0, 1000}}));
}

struct InversionCase {
  const char* name;
  std::array<int32_t, 3> inverse;  // pan, tilt, dutch flags
  bool from_viewer;
  Wire sent;  // pan, dutch, tilt for a request of pan 1.0, tilt 0.5, dutch -0.25
};

TEST(GimbalSpeedState, InversionFlagsApplyToBothSources) {
  const InversionCase cases[] = {
      {"none", {0, 0, 0}, false, {1000, -250, 500}},
      {"tilt", {0, 1, 0}, false, {1000, -250, -500}},
      {"pan and dutch", {1, 0, 7}, false, {-1000, 250, 500}},
      {"viewer, none", {0, 0, 0}, true, {1000, -250, 500}},
      {"viewer, tilt", {0, 1, 0}, true, {1000, -250, -500}},
      {"viewer, all", {1, 1, 1}, true, {-1000, 250, -500}},
  };
  for (const auto& c : cases) {
    GimbalFixture f;
    // Any non-zero flag inverts its axis, as the dutch value 7 shows. The viewer values 4000,
    // 2000, -1000 are the same speed as the command request 1.0, 0.5, -0.25.
    f.config.rc_input_inverse_pan = c.inverse[0];
    f.config.rc_input_inverse_tilt = c.inverse[1];
    f.config.rc_input_inverse_dutch = c.inverse[2];
    if (c.from_viewer) {
      f.gimbal.apply_app_speed(1, 4000, 2000, -1000);
    } else {
      f.gimbal.gimbal_request_speed(1.0, 0.5, -0.25);
    }
    f.gimbal.motion_pass();
    EXPECT_EQ(f.speeds(), (Speeds{c.sent})) << c.name;
  }
}

TEST(GimbalSpeedState, LockedOrientationRepeatsPanOneUntilUnlocked) {
  GimbalFixture f;
  TrackingRestore tracking_restore;
  CameraDispatcher dispatcher(f.commands, f.gimbal, f.status, tracking_restore, [](uint32_t) {});
  log_lines.take_err();
  dispatcher.dispatch_camera_command(JsonCommand(R"({"cmd":"orientation","param":"lock"})"));
  EXPECT_EQ(f.status.orientation_locked, 1);
  f.gimbal.motion_pass();
  f.gimbal.motion_pass();
  EXPECT_EQ(f.speeds(), (Speeds{{1, 0, 0}, {1, 0, 0}}));

  // A moving gimbal sends its speed instead.
  f.gimbal.gimbal_request_speed(0.0, 0.1, 0.0);
  f.gimbal.motion_pass();
  f.gimbal.gimbal_request_speed(0.0, 0.0, 0.0);
  f.gimbal.motion_pass();
  // The zero request sends its stop packet at once, and the next idle pass returns to pan 1.
  EXPECT_EQ(f.speeds(), (Speeds{{0, 0, 100}, {0, 0, 0}, {1, 0, 0}}));

  dispatcher.dispatch_camera_command(JsonCommand(R"({"cmd":"orientation","param":"unlock"})"));
  EXPECT_EQ(f.status.orientation_locked, 0);
  // With the lock cleared, an idle gimbal sends nothing.
  f.gimbal.motion_pass();
  EXPECT_EQ(f.speeds(), Speeds{});
  EXPECT_EQ(log_lines.take_err(), "Set orientation lock\nSet orientation unlock\n");
}

}  // namespace
