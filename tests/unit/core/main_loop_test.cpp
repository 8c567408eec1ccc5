/*
 * Checks MainLoop. On each pass at a time now it calls the expire callback and then the supervise
 * callback, and runs the access point check through the shell to set ap_running. It also clears
 * stale report times and sends four status messages to the client sink. run repeats passes with a
 * pause between them until stop is called. The fixture records callback order as steps and
 * captures every shell command and sent message.
 */
#include "camhub/core/main_loop.h"

#include <gtest/gtest.h>

#include "camhub/camhub_constants.h"
#include "tests/support/recording_shell.h"
#include "tests/support/recording_sink.h"
#include "tests/support/log_capture.h"

namespace {
// Every log line of this test program is read here, not on the terminal.
LogCapture log_lines;
}  // namespace

using Bytes = std::vector<uint8_t>;

class MainLoopTest : public ::testing::Test {
 protected:
  // The two callbacks record their name and the time they were given, so a test can check both
  // their order and their argument.
  MainLoop make_loop() {
    return MainLoop(status_, config_, sink_, shell_,
                    {[this](uint32_t now) { steps_.push_back("expire " + std::to_string(now)); },
                     [this](uint32_t now) { steps_.push_back("supervise " + std::to_string(now)); }});
  }

  StatusBlock status_{};
  ConfigRecord config_{};
  RecordingSink sink_;
  RecordingShell shell_;
  std::vector<std::string> steps_;
};

// Bit 0x01 is always set; the access point adds 0x02, HDMI 0x04 and the telemetry link 0x10, so
// all three together give 0x17.
TEST(SystemFlags, CombinesAccessPointHdmiAndTelemetryLink) {
  struct Case {
    uint8_t ap_running, hdmi_enabled, telemetry_link;
    uint8_t flags;
  };
  constexpr Case kCases[] = {
      {1, 1, 1, 0x17},
      {0, 0, 0, 0x01},
      {1, 0, 0, 0x03},
      {0, 1, 0, 0x05},
      {0, 0, 1, 0x11},
  };
  for (const auto& c : kCases) {
    ConfigRecord config{};
    config.ap_running = c.ap_running;
    config.hdmi_enabled = c.hdmi_enabled;
    config.telemetry_link = c.telemetry_link;
    EXPECT_EQ(system_flags(config), c.flags) << int(c.ap_running) << int(c.hdmi_enabled) << int(c.telemetry_link);
  }
}

TEST_F(MainLoopTest, OnePassSupervisesThenSendsTheStatusMessagesInOrder) {
  status_.telemetry_connected = 1;
  status_.client_count = 3;
  status_.rc_input_state = kRcActive;
  config_.hdmi_enabled = 1;
  config_.telemetry_link = 1;
  // Exit status 0 from the check command means the access point runs, so the pass sets ap_running
  // to 1.
  shell_.status[kAccessPointCheck] = 0;

  make_loop().pass(12345);

  EXPECT_EQ(steps_, (std::vector<std::string>{"expire 12345", "supervise 12345"}));
  EXPECT_EQ(shell_.commands, (std::vector<std::string>{"pidof hostapd > /dev/null"}));
  EXPECT_EQ(config_.ap_running, 1);
  EXPECT_EQ(sink_.payloads(), (std::vector<Bytes>{{5, 0, 2, 0, 0, 0, 0},
                                                  {5, 1, 0, 0, 0, 0, 0},
                                                  {6, 0x17, 3, 0, 0, 6, 0},
                                                  {11, 0, 4, 0, 2, 0, 0}}));
  for (const auto& message : sink_.messages()) EXPECT_EQ(message.flag, kFlagMessage);
}

TEST_F(MainLoopTest, AccessPointCheckFailureClearsTheFlag) {
  config_.ap_running = 1;
  shell_.status[kAccessPointCheck] = 1;
  make_loop().pass(1);
  EXPECT_EQ(config_.ap_running, 0);
  // Byte 1 of the third message holds the system flags; with the check failing, only the 0x01 bit
  // is left.
  EXPECT_EQ(sink_.payloads()[2][1], 0x01);
}

TEST_F(MainLoopTest, ReportTimesExpireOnceAfterMoreThanThreeSeconds) {
  struct Case {
    uint32_t tracking, histogram, now;
    uint32_t tracking_after, histogram_after;
    const char* log;
  };
  // A report time is cleared to 0, with one log line, only when now minus that time exceeds 3000
  // ms in unsigned 32-bit arithmetic. For example, 0x100 minus 0xFFFFFF00 wraps to 512. A time
  // stamped after now is kept.
  const Case kCases[] = {
      {1000, 1000, 4000, 1000, 1000, ""},                      // exactly 3000 ms: kept
      {1000, 2000, 4001, 0, 2000, "Tracking lost\n"},          // 3001 ms: expired
      {0, 1000, 9000, 0, 0, "Histogram lost\n"},               // 0 never expires
      {0xFFFFFF00u, 0, 0x00000100u, 0xFFFFFF00u, 0, ""},       // across the clock's wrap: 512 ms
      {5001, 5002, 5000, 5001, 5002, ""},                      // stamped after the pass read its time
  };
  for (const auto& c : kCases) {
    status_.tracking_report_time = c.tracking;
    status_.histogram_report_time = c.histogram;
    log_lines.take_err();
    auto loop = make_loop();
    loop.pass(c.now);
    // Once cleared, the time reads as 0 and is skipped, so no second log line appears.
    loop.pass(c.now);  // a second pass logs nothing more
    EXPECT_EQ(log_lines.take_err(), c.log) << c.now;
    EXPECT_EQ(status_.tracking_report_time, c.tracking_after) << c.now;
    EXPECT_EQ(status_.histogram_report_time, c.histogram_after) << c.now;
  }
}

TEST_F(MainLoopTest, PassesComeOneSecondApartUntilStopped) {
  std::vector<uint32_t> pauses;
  MainLoop* running = nullptr;
  // The last argument replaces the pause between passes. The loop does not exist yet when the
  // lambda is made, so the lambda reaches it through running, which is set right after.
  MainLoop loop(status_, config_, sink_, shell_, {[](uint32_t) {}, [](uint32_t) {}}, [&](uint32_t ms) {
    pauses.push_back(ms);
    if (pauses.size() == 2) running->stop();
  });
  running = &loop;
  loop.run();
  EXPECT_EQ(pauses, (std::vector<uint32_t>{1000, 1000}));
}
