#include "camhub/camera/rc_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "camhub/camera/packet.h"
#include "common/shared_field.h"
#include "wire/camera_wire.h"
#include "tests/support/camera_rig.h"
#include "tests/support/recording_shell.h"
#include "tests/support/log_capture.h"

namespace {

// Every log line of this test program is read here, not on the terminal.
LogCapture log_lines;

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kCentreRaw = 1500;
constexpr uint8_t kPhoto = 0;
constexpr uint8_t kVideo = 1;

// Status block and configuration as rxdecoder and the settings leave them
// with RC control active; the waits of the RC pass show up in the log.
struct RcControlTest : testing::Test, CameraRig {
  RecordingShell shell;
  int saves = 0;
  int save_result = 0;
  uint32_t clock = 0;  // a pass starts at its now; its waits move the clock on
  RcControl rc{status, config, gimbal, commands, shell,
               [this] {
                 ++saves;
                 return save_result;
               },
               [this](uint32_t ms) {
                 log_err("<wait %u>\n", ms);
                 clock += ms;
               },
               [this] { return clock; }};

  RcControlTest() {
    config.rc_input_enabled = 1;
    config.rc_input_speed_pan = 100;
    config.rc_input_speed_tilt = 100;
    config.rc_input_speed_dutch = 100;
    status.rc_input_state = kRcActive;
    status.focus_x = 0.5;
    status.focus_y = 0.5;
  }

  void drive(RcFunction function, double position, double proportion = 0.5) {
    status.function_raw_values[function] = kCentreRaw;
    status.function_positions[function] = position;
    status.function_proportions[function] = proportion;
  }

  // Runs one pass and returns its log.
  std::string pass(uint32_t now = 1000) {
    log_lines.take_err();
    clock = now;
    rc.pass();
    return log_lines.take_err();
  }

  std::vector<CameraCommandPacket> sent() {
    std::vector<CameraCommandPacket> packets;
    for (const auto& datagram : port.take()) {
      auto packet = parse_camera_packet(datagram);
      EXPECT_TRUE(packet.has_value());
      if (packet) packets.push_back(*packet);
    }
    return packets;
  }
};

const Bytes kStopPayload = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90};

TEST_F(RcControlTest, SticksSteerTheGimbalWhileActive) {
  struct Case {
    const char* name;
    bool absolute;
    uint16_t tilt_raw;
    GimbalSpeed expected;
  };
  const Case cases[] = {
      {"sticks scaled by their speed settings", false, kCentreRaw, {0.25, -0.25, 0.2}},
      {"absolute control moves nothing", true, kCentreRaw, {0, 0, 0}},
      {"no tilt channel moves nothing", false, 0, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    gimbal.cancel_command_speed();
    config.rc_input_abs = c.absolute;
    config.rc_input_speed_pan = 50;
    config.rc_input_speed_dutch = 20;
    drive(kRcPan, 0.5);
    drive(kRcTilt, -0.25);
    status.function_raw_values[kRcTilt] = c.tilt_raw;
    // The dutch stick is optional: its position counts without a channel.
    status.function_positions[kRcDutch] = 1.0;
    pass();
    const auto speed = gimbal.snapshot().command_speed;
    EXPECT_DOUBLE_EQ(speed.pan, c.expected.pan) << c.name;
    EXPECT_DOUBLE_EQ(speed.tilt, c.expected.tilt) << c.name;
    EXPECT_DOUBLE_EQ(speed.dutch, c.expected.dutch) << c.name;
  }
}

TEST_F(RcControlTest, PanOrTiltChannelDroppingOutStopsTheSticksShare) {
  for (RcFunction dropped : {kRcPan, kRcTilt}) {
    drive(kRcPan, 0.8);
    drive(kRcTilt, 0.4);
    pass();
    ASSERT_TRUE(gimbal.snapshot().moving) << int{dropped};
    sent();

    status.function_raw_values[dropped] = 0;
    pass();
    EXPECT_FALSE(gimbal.snapshot().moving) << int{dropped};
    std::vector<Bytes> payloads;
    for (const auto& packet : sent()) payloads.push_back(packet.payload);
    EXPECT_EQ(payloads, std::vector<Bytes>{kStopPayload}) << int{dropped};
    pass();  // the stop goes out once
    EXPECT_TRUE(sent().empty()) << int{dropped};
  }
}

TEST_F(RcControlTest, LeavingRcControlCancelsOnlyTheSticksShare) {
  struct Case {
    const char* name;
    int16_t viewer_pan;  // a viewer application's speed message, mode 1
    bool moving_after;
    std::vector<Bytes> speed_payloads_after;
  };
  const Case cases[] = {
      {"gimbal stops at once", 0, false, {kStopPayload}},
      {"a viewer keeps moving it", 2000, true, {}},
  };
  for (const auto& c : cases) {
    status.rc_switch = 0;
    gimbal.apply_app_speed(1, c.viewer_pan, 0, 0);
    drive(kRcPan, 0.8);
    drive(kRcTilt, 0.4);
    pass();
    ASSERT_TRUE(gimbal.snapshot().moving) << c.name;
    sent();

    status.rc_switch = 1;  // the menu switch takes the sticks away
    pass();
    const auto state = gimbal.snapshot();
    EXPECT_EQ(state.moving, c.moving_after) << c.name;
    EXPECT_EQ(state.command_speed.pan, 0.0) << c.name;
    EXPECT_EQ(state.command_speed.tilt, 0.0) << c.name;
    std::vector<Bytes> payloads;
    for (const auto& packet : sent()) payloads.push_back(packet.payload);
    EXPECT_EQ(payloads, c.speed_payloads_after) << c.name;

    pass();  // only the change from active to inactive acts
    EXPECT_TRUE(sent().empty()) << c.name;
  }
}

TEST_F(RcControlTest, InactiveRcLeavesOtherSpeedsAlone) {
  config.rc_input_enabled = 0;
  gimbal.gimbal_request_speed(0.3, 0, 0);  // the dispatcher's "speed" command
  sent();
  drive(kRcRecord, 1.0);
  EXPECT_EQ(pass(), "");
  EXPECT_TRUE(gimbal.snapshot().moving);
  EXPECT_TRUE(sent().empty());
}

TEST_F(RcControlTest, SteppedSettingsTakeOneStepPerExcursion) {
  struct Step {
    double position;
    const char* log;
  };
  struct Case {
    RcFunction function;
    uint8_t camera_mode;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {kRcShutter,
       kVideo,
       {{0.0, "Camera set shutter 20\n"},  // video mode starts at step 30
        {0.5, "Camera set shutter 25\n"},
        {0.5, ""},  // held: one step only
        {0.05, ""},
        {0.5, "Camera set shutter 30\n"},
        {0.2, ""},  // not back near the centre yet
        {0.5, ""},
        {0.0, ""},
        {0.5, "Camera set shutter 40\n"},
        {0.0, ""},
        {-0.5, "Camera set shutter 30\n"},
        {0.0, ""},
        {-0.5, "Camera set shutter 25\n"},
        {0.0, ""},
        {-0.5, "Camera set shutter 20\n"},
        {0.0, ""},
        {-0.5, ""}}},  // no slower than step 30 in video mode
      {kRcShutter, kPhoto, {{0.0, "Camera set shutter 30s\n"}, {-0.5, ""}, {0.0, ""}, {0.5, "Camera set shutter 25s\n"}}},
      {kRcIso,
       kVideo,
       {{0.0, "Camera set iso 0\n"},
        {0.5, "Camera set iso 100\n"},
        {0.0, ""},
        {-0.5, "Camera set iso 0\n"},
        {0.0, ""},
        {-0.5, ""}}},
      {kRcVideoMode, kVideo, {{0.0, "Camera set video mode auto\n"}, {0.9, "Camera set video mode manual\n"}}},
  };
  for (const auto& c : cases) {
    RcControl fresh{status, config, gimbal, commands, shell, [] { return 0; }, [](uint32_t) {}};
    status.camera_mode = c.camera_mode;
    drive(c.function, 0.0);
    for (const auto& step : c.steps) {
      status.function_positions[c.function] = step.position;
      log_lines.take_err();
      fresh.pass();
      EXPECT_EQ(log_lines.take_err(), step.log) << int{c.function} << " at " << step.position;
    }
    status.function_raw_values[c.function] = 0;
  }
}

TEST_F(RcControlTest, EvFollowsTheStickProportion) {
  struct Step {
    double proportion;
    int ev_code;  // -1: nothing sent
  };
  const Step steps[] = {
      {1.0, 0x19},  // 19 steps clamped to the last one, +3.0
      {1.0, -1},
      {0.0, 0x07},  // -3.0
      {0.5, 0x10},  // step 9, 0.0
      {0.52, -1},   // still step 9
      {-0.2, 0x07},
      {std::numeric_limits<double>::quiet_NaN(), -1},  // taken as step 0
  };
  for (const auto& step : steps) {
    drive(kRcEv, 0.0, step.proportion);
    pass();
    const auto packets = sent();
    if (step.ev_code < 0) {
      EXPECT_TRUE(packets.empty()) << step.proportion;
      continue;
    }
    ASSERT_EQ(packets.size(), 1u) << step.proportion;
    EXPECT_EQ(packets[0].command_id, 0x2E);
    EXPECT_EQ(packets[0].payload, Bytes{static_cast<uint8_t>(step.ev_code)}) << step.proportion;
  }
}

TEST_F(RcControlTest, TriggersActOnEdges) {
  struct Step {
    RcFunction function;
    uint8_t camera_mode;
    double position;
    const char* log;
  };
  const Step steps[] = {
      // Record-shot switch to the top in photo mode: switch to video, let the
      // camera settle, record.
      {kRcRecordShot, kPhoto, 1.0, "Camera set mode video\n<wait 200>\nRecord start\n"},
      {kRcRecordShot, kPhoto, 1.0, ""},
      {kRcRecordShot, kVideo, 0.0, "Record stop\n"},  // the camera has reported video mode
      {kRcRecordShot, kVideo, -1.0, "Camera set mode photo\n<wait 500>\nCamera shot\n"},
      {kRcRecordShot, kPhoto, 0.0, ""},
      {kRcRecordShot, kVideo, 1.0, "Record start\n"},
      {kRcRecordShot, kPhoto, 0.0, ""},  // camera not in video mode: nothing to stop
      {kRcRecord, kPhoto, 1.0, "Camera shot\n"},
      {kRcRecord, kPhoto, 0.5, ""},
      {kRcRecord, kVideo, 0.6, "Record start\n"},
      {kRcRecord, kVideo, 0.6, ""},
      {kRcRecord, kVideo, 0.0, "Record stop\n"},
      {kRcCenter, kVideo, 0.5, "Gimbal set next position\n"},
      {kRcCenter, kVideo, 0.5, ""},
      {kRcCenter, kVideo, 0.3, ""},
      {kRcCenter, kVideo, 0.5, "Gimbal set next position\n"},
      {kRcOrientLock, kVideo, 0.5, "Set orientation lock\n"},
      {kRcOrientLock, kVideo, 0.5, ""},
      {kRcOrientLock, kVideo, -1.0, "Set orientation unlock\n"},
  };
  for (const auto& step : steps) {
    status.camera_mode = step.camera_mode;
    drive(step.function, step.position);
    EXPECT_EQ(pass(), step.log) << int{step.function} << " at " << step.position;
    EXPECT_EQ(status.orientation_locked, step.function == kRcOrientLock && step.position > 0.3);
    status.function_raw_values[step.function] = 0;
  }
}

// Each trigger function has its own latch: with the record switch off and the
// record-shot switch up, the two must not undo each other on every pass.
TEST_F(RcControlTest, RecordAndRecordShotLatchApart) {
  struct Step {
    double record, record_shot;
    const char* log;
  };
  const Step steps[] = {
      {0.0, 1.0, "Record start\n"}, {0.0, 1.0, ""}, {0.0, 1.0, ""},
      {1.0, 1.0, "Record start\n"}, {1.0, 1.0, ""}, {0.0, 0.0, "Record stop\nRecord stop\n"},
  };
  status.camera_mode = kVideo;
  for (const auto& step : steps) {
    drive(kRcRecord, step.record);
    drive(kRcRecordShot, step.record_shot);
    EXPECT_EQ(pass(), step.log) << step.record << " " << step.record_shot;
  }
}

TEST_F(RcControlTest, UndrivenFunctionsDoNothing) {
  for (RcFunction function : {kRcRecord, kRcRecordShot, kRcCenter, kRcIntCamera, kRcOrientLock, kRcShutter}) {
    status.function_positions[function] = 1.0;
    status.function_proportions[function] = 1.0;
  }
  EXPECT_EQ(pass(), "");
  EXPECT_TRUE(port.sent().empty());
  EXPECT_TRUE(shell.commands.empty());
}

TEST_F(RcControlTest, DisplaySwitchesFollowTheirChannels) {
  drive(kRcOsd, 0.0);
  pass();
  EXPECT_EQ(status.display_enabled, 1);
  drive(kRcOsd, 0.5);
  pass();
  EXPECT_EQ(status.display_enabled, 0);

  struct Step {
    double position;
    uint8_t fullscreen;
    int saves;
    size_t killed;
  };
  const Step steps[] = {{1.0, 1, 1, 1}, {1.0, 1, 1, 1}, {0.0, 0, 2, 2}, {0.2, 0, 2, 2}};
  for (const auto& step : steps) {
    drive(kRcIntCamera, step.position);
    pass();
    EXPECT_EQ(config.internal_camera_fullscreen, step.fullscreen) << step.position;
    EXPECT_EQ(status.own_camera_fullscreen, step.fullscreen) << step.position;
    EXPECT_EQ(saves, step.saves) << step.position;
    EXPECT_EQ(shell.commands, std::vector<std::string>(step.killed, "killall -q raspivid")) << step.position;
  }
  // After a failed save the preview would restart with the old layout.
  save_result = -1;
  drive(kRcIntCamera, 1.0);
  pass();
  EXPECT_EQ(saves, 3);
  EXPECT_EQ(shell.commands, std::vector<std::string>(2, "killall -q raspivid"));
}

TEST_F(RcControlTest, FocusSticksMoveTheFocusPointWithinTheFrame) {
  struct Step {
    uint32_t now;
    double pan, tilt;
    double x, y;
  };
  const Step steps[] = {
      {1000, 1.0, -1.0, 0.55, 0.45},
      {1020, 1.0, -1.0, 0.60, 0.40},
      {1040, 0.0, 0.0, 0.60, 0.40},  // at rest
  };
  for (const auto& step : steps) {
    drive(kRcFocusPan, step.pan);
    drive(kRcFocusTilt, step.tilt);
    pass(step.now);
    EXPECT_NEAR(status.focus_x, step.x, 1e-12) << step.now;
    EXPECT_NEAR(status.focus_y, step.y, 1e-12) << step.now;
  }
  // The change time is that of the last move; a mailbox pass whose time was
  // read before that move does not take it as long rested.
  EXPECT_FALSE(rc.focus_change().take_if_rested(1010, 200));
  EXPECT_FALSE(rc.focus_change().take_if_rested(1220, 200));
  EXPECT_TRUE(rc.focus_change().take_if_rested(1221, 200));
  EXPECT_FALSE(rc.focus_change().take_if_rested(1500, 200));

  status.focus_x = 0.99;
  status.focus_y = 0.01;
  drive(kRcFocusPan, 1.0);
  drive(kRcFocusTilt, -1.0);
  pass(2000);
  pass(2020);  // pinned at the edges: no further change
  EXPECT_EQ(status.focus_x, 1.0);
  EXPECT_EQ(status.focus_y, 0.0);
  EXPECT_FALSE(rc.focus_change().take_if_rested(2200, 200));
  EXPECT_TRUE(rc.focus_change().take_if_rested(2201, 200));
}

// A pass that first waits for the camera's mode change stamps the focus move
// at the time it is made, not at the pass's start.
TEST_F(RcControlTest, FocusChangeIsStampedWhenMade) {
  status.camera_mode = kPhoto;
  drive(kRcRecordShot, 1.0);
  drive(kRcFocusPan, 1.0);
  drive(kRcFocusTilt, 1.0);
  EXPECT_EQ(pass(1000), "Camera set mode video\n<wait 200>\nRecord start\n");
  EXPECT_FALSE(rc.focus_change().take_if_rested(1400, 200));
  EXPECT_TRUE(rc.focus_change().take_if_rested(1401, 200));
}

}  // namespace
