/*
 * Runs CommandMailbox against a CameraRig, a recording viewer sink and an RcControl driven by a
 * test clock. The tests cover the text command in the status block's mailbox, the focus point
 * changes RcControl reports, and the RC channel values forwarded to viewers. A mailbox command
 * goes first to the configuration handler and then to the camera handler, once only, after which
 * the mailbox is zeroed. The focus test interleaves RC passes and mailbox passes on separate
 * periods to show the point is sent only after the stick has rested.
 */
#include "camhub/camera/mailbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "camhub/camera/gimbal.h"
#include "camhub/camera/packet.h"
#include "common/little_endian.h"
#include "wire/camera_wire.h"
#include "tests/support/camera_rig.h"
#include "tests/support/recording_shell.h"
#include "tests/support/recording_sink.h"
#include "tests/support/log_capture.h"

namespace {

// Every log line of this test program is read here, not on the terminal.
LogCapture log_lines;

using Bytes = std::vector<uint8_t>;

struct MailboxTest : testing::Test, CameraRig {
  RecordingSink sink;
  RecordingShell shell;
  // Read by RcControl through its clock callback; the focus test sets it before each RC pass so
  // RcControl sees the simulated time.
  uint32_t rc_clock = 0;
  // Declared after rc_clock and before mailbox, because the clock lambda reads rc_clock and the
  // mailbox takes rc.focus_change() while it is being built.
  RcControl rc{status, config, gimbal, commands, shell, [] { return 0; }, [](uint32_t) {}, [this] { return rc_clock; }};
  std::vector<std::string> handled;  // "config: text" and "camera: text", in call order
  CommandMailbox mailbox{status,
                         config,
                         commands,
                         sink,
                         rc.focus_change(),
                         [this](const JsonCommand& json) { handled.push_back(std::string("config: ") + json.text()); },
                         [this](const JsonCommand& json) { handled.push_back(std::string("camera: ") + json.text()); },
                         [](uint32_t) {}};
};

TEST_F(MailboxTest, CommandIsExecutedOnceByConfigurationThenCamera) {
  const char* command = R"({"cmd":"record","param":"start"})";
  std::strcpy(status.mailbox, command);
  // The second pass shows that the cleared mailbox is not run again.
  mailbox.pass(1000);
  mailbox.pass(1050);
  EXPECT_EQ(handled, (std::vector<std::string>{std::string("config: ") + command, std::string("camera: ") + command}));
  EXPECT_EQ(Bytes(status.mailbox, status.mailbox + kMailboxSize), Bytes(kMailboxSize, 0));
}

TEST_F(MailboxTest, UnterminatedMailboxIsReadUpToItsLastCharacter) {
  std::memset(status.mailbox, 'a', kMailboxSize);
  // Written just past the mailbox, so a reader that ran beyond kMailboxSize would pick up the 'b'.
  status.reserved_2370[0] = 'b';  // whatever follows the mailbox is not part of the command
  mailbox.pass(1000);
  // The mailbox's last byte is not part of the command, so a full mailbox yields kMailboxSize - 1
  // characters.
  const std::string text(kMailboxSize - 1, 'a');
  EXPECT_EQ(handled, (std::vector<std::string>{"config: " + text, "camera: " + text}));
  EXPECT_EQ(Bytes(status.mailbox, status.mailbox + kMailboxSize), Bytes(kMailboxSize, 0));
}

TEST_F(MailboxTest, FocusPointIsSentOnceTheStickHasRested) {
  config.rc_input_enabled = 1;
  config.rc_input_speed_pan = 100;
  config.rc_input_speed_tilt = 100;
  status.rc_input_state = kRcActive;
  status.focus_x = 0.5;
  status.focus_y = 0.5;
  status.function_raw_values[kRcFocusPan] = 1500;
  status.function_raw_values[kRcFocusTilt] = 1500;

  // The RC thread every 20 ms, the mailbox thread every 50 ms; the stick is
  // pushed for the first two RC passes (up to 1020) and then rests.
  std::string log;
  std::vector<uint32_t> mailbox_passes;
  // Steps of 10 ms let both periods line up: RC passes run at 1000, 1020, 1040 and so on, and
  // mailbox passes at 1000, 1050 and so on up to 1500. The stick is pushed at RC passes 1000 and
  // 1020 and rests from 1040.
  for (uint32_t now = 1000; now <= 1500; now += 10) {
    const bool pushed = now <= 1020;
    status.function_positions[kRcFocusPan] = pushed ? 1.0 : 0.0;
    status.function_positions[kRcFocusTilt] = pushed ? -1.0 : 0.0;
    if (now % 20 == 0) {
      rc_clock = now;
      rc.pass();
    }
    if (now % 50 == 0) {
      log_lines.take_err();
      mailbox.pass(now);
      const std::string pass_log = log_lines.take_err();
      if (!pass_log.empty()) mailbox_passes.push_back(now);
      log += pass_log;
    }
  }
  // Only the 1250 pass logs anything, so the point goes out once, and not at the earlier mailbox
  // passes after the stick came to rest.
  EXPECT_EQ(mailbox_passes, std::vector<uint32_t>{1250});
  // y goes out flipped: 1 - 0.4.
  EXPECT_EQ(log, "Camera set focus type afs\nCamera set focus point 0.600000,0.600000\n");
  // Two packets are sent: focus type afs, then the point as two little-endian floats.
  const auto sent = port.take();
  ASSERT_EQ(sent.size(), 2u);
  const auto point = parse_camera_packet(sent[1]);
  ASSERT_TRUE(point.has_value());
  EXPECT_EQ(point->command_id, 0x30);
  ASSERT_EQ(point->payload.size(), 8u);
  EXPECT_FLOAT_EQ(get_le_float(&point->payload[0]), 0.6f);
  EXPECT_FLOAT_EQ(get_le_float(&point->payload[4]), 0.6f);
}

TEST_F(MailboxTest, RcChannelsGoToViewersEveryHalfSecondWhileRcIsEnabled) {
  status.rc_input_state = kRcActive;
  for (size_t i = 0; i < kRcChannels; ++i) status.channel_values[i] = static_cast<uint16_t>(1000 + i);
  // The payload is these three bytes followed by each channel as a little-endian uint16, for
  // example 1000 as E8 03.
  Bytes message = {0x0F, 0x06, 0x20};
  for (size_t i = 0; i < kRcChannels; ++i) {
    message.push_back(static_cast<uint8_t>((1000 + i) & 0xFF));
    message.push_back(static_cast<uint8_t>((1000 + i) >> 8));
  }

  struct Step {
    uint32_t now;
    bool enabled;
    bool sends;
  };
  // A send at 1000 blocks 1400 and 1500, exactly 500 ms later, but not 1501. Disabling RC at 2100
  // sends nothing, and the next enabled pass at 2101 sends again.
  const Step steps[] = {
      {1000, true, true}, {1400, true, false}, {1500, true, false}, {1501, true, true},
      {2100, false, false}, {2101, true, true},
  };
  for (const auto& step : steps) {
    sink.clear();
    config.rc_input_enabled = step.enabled;
    mailbox.pass(step.now);
    const auto messages = sink.messages();
    ASSERT_EQ(messages.size(), step.sends ? 1u : 0u) << step.now;
    if (step.sends) {
      EXPECT_EQ(messages[0].payload, message) << step.now;
      EXPECT_EQ(messages[0].flag, kFlagMessage);
    }
  }
}

}  // namespace
