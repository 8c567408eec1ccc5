/*
 * Tests PtzControl, which turns controller drives, preset commands and gimbal angle reports into
 * speed and recentre calls on a GimbalOutput. The fixture records those calls as strings. It
 * counts saves through the save callback, whose result says whether the settings file was written,
 * and collects each recall's outcome. All times are passed in milliseconds.
 */
#include "studio/ptz_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct RecordingGimbal : GimbalOutput {
  void speed(int16_t pan, int16_t tilt) override { calls.push_back(std::to_string(pan) + "," + std::to_string(tilt)); }
  void recentre() override { calls.push_back("recentre"); }
  std::vector<std::string> calls;
};

struct PtzFixture : ::testing::Test {
  RecordingGimbal gimbal;
  StudioSettings settings;
  bool file_writable = true;
  int saves = 0;
  // The save callback reports success only while file_writable is true, so tests can make saving
  // fail.
  PtzControl ptz{gimbal, settings, [this] {
                   ++saves;
                   return file_writable;
                 }};
  std::vector<RecallOutcome> outcomes;
  RecallDone record_outcome() {
    return [this](RecallOutcome outcome) { outcomes.push_back(outcome); };
  }
};

TEST_F(PtzFixture, ASilentControllersDriveStopsAfterTheSilenceLimit) {
  ptz.drive(-4000, 0, 1000);
  // Silence is counted from this datagram, not from the drive at 1000. A stop comes only once
  // 1501+kSilenceMs is reached.
  ptz.heard(1500);  // any datagram from a controller counts
  ptz.tick(1500 + PtzControl::kSilenceMs);
  EXPECT_EQ(gimbal.calls, (std::vector<std::string>{"-4000,0"}));
  ptz.tick(1501 + PtzControl::kSilenceMs);
  EXPECT_EQ(gimbal.calls, (std::vector<std::string>{"-4000,0", "0,0"}));
  ptz.tick(9000);
  EXPECT_EQ(gimbal.calls.size(), 2u) << "stopped once";

  // A drive of zero sends "0,0" itself, and later ticks add no further stop.
  ptz.drive(0, 0, 10000);  // a stopped gimbal is left alone
  ptz.tick(20000);
  EXPECT_EQ(gimbal.calls.back(), "0,0");
  EXPECT_EQ(gimbal.calls.size(), 3u);
}

TEST_F(PtzFixture, PresetsNeedAnglesAndAWrittenFile) {
  EXPECT_FALSE(ptz.set_preset(3)) << "no attitude report yet";
  ptz.on_angles({-40, 10}, 100);
  file_writable = false;
  EXPECT_FALSE(ptz.set_preset(3));
  // A preset is kept only when both an angle report exists and the save succeeds. kPresetCount is
  // one past the last slot.
  EXPECT_FALSE(settings.presets[3]) << "not kept when it could not be saved";
  file_writable = true;
  EXPECT_TRUE(ptz.set_preset(3));
  ASSERT_TRUE(settings.presets[3]);
  EXPECT_EQ(settings.presets[3]->pan, -40);
  EXPECT_FALSE(ptz.set_preset(kPresetCount));
  EXPECT_FALSE(ptz.recall_preset(4, 200, record_outcome())) << "never set";
  EXPECT_TRUE(ptz.reset_preset(3));
  EXPECT_FALSE(settings.presets[3]);
  EXPECT_TRUE(outcomes.empty());
}

TEST_F(PtzFixture, RecallTurnsOnTheReportsAndAnyOtherCommandCancelsIt) {
  settings.presets[1] = GimbalAngles{30, 0};
  ptz.on_angles({0, 0}, 100);
  ASSERT_TRUE(ptz.recall_preset(1, 100, record_outcome()));
  EXPECT_TRUE(gimbal.calls.empty()) << "the first step waits for a report";
  // The first report starts the loop steering toward pan 30. A report at the target sends a stop
  // and ends the recall as reached.
  ptz.on_angles({0, 0}, 200);
  EXPECT_EQ(gimbal.calls.back(), "1333,0");
  ptz.on_angles({30, 0}, 300);
  EXPECT_EQ(gimbal.calls.back(), "0,0");
  EXPECT_EQ(outcomes, std::vector<RecallOutcome>{RecallOutcome::kReached});
  EXPECT_STREQ(ptz.recall_state(), "reached");

  ASSERT_TRUE(ptz.recall_preset(1, 400, record_outcome()));
  ptz.on_angles({-30, 0}, 500);
  // A drive during a recall cancels it, the drive's speed stands, and later reports no longer
  // steer.
  ptz.drive(0, 4000, 550);
  EXPECT_EQ(outcomes.back(), RecallOutcome::kCancelled);
  EXPECT_EQ(gimbal.calls.back(), "0,4000");
  ptz.on_angles({-30, 0}, 600);
  EXPECT_EQ(gimbal.calls.back(), "0,4000") << "the loop no longer steers";

  ASSERT_TRUE(ptz.recall_preset(1, 700, record_outcome()));
  // home() also cancels a recall, then recentres.
  ptz.home();
  EXPECT_EQ(outcomes.back(), RecallOutcome::kCancelled);
  EXPECT_EQ(gimbal.calls.back(), "recentre");
}

}  // namespace
