#include "studio/preset_loop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A gimbal as the loop meets it: it turns at the commanded speed (4000 = 90
// degrees a second), its heading wraps like camsim's (-270 to 90), and it
// reports its angles every 100 ms in whole degrees cut toward zero, as camhub
// forwards them, each report one period late.
struct SimulatedGimbal {
  double pan, tilt;
  double degrees_per_second_at_full = 90;
  bool stuck = false;
  double pan_speed = 0, tilt_speed = 0;

  void run(uint32_t milliseconds) {
    if (stuck) return;
    pan += pan_speed / 4000 * degrees_per_second_at_full * milliseconds / 1000;
    tilt = std::clamp(tilt + tilt_speed / 4000 * degrees_per_second_at_full * milliseconds / 1000, -90.0, 90.0);
    while (pan >= 90) pan -= 360;
    while (pan < -270) pan += 360;
  }
  GimbalAngles report() const { return {std::trunc(pan), std::trunc(tilt)}; }
};

constexpr uint32_t kReportMs = 100;
constexpr uint32_t kStart = 50000;

struct Outcome {
  PresetLoop::State state;
  uint32_t took_ms;
  SimulatedGimbal gimbal;
};

Outcome recall(SimulatedGimbal gimbal, GimbalAngles target) {
  PresetLoop loop;
  loop.start(target, kStart);
  uint32_t now = kStart;
  GimbalAngles late_report = gimbal.report();
  while (now - kStart < 60000) {
    const PresetLoop::Step step = loop.on_angles(late_report, now);
    if (step.send) {
      gimbal.pan_speed = step.pan_speed;
      gimbal.tilt_speed = step.tilt_speed;
    }
    if (step.state != PresetLoop::State::kMoving) return {step.state, now - kStart, gimbal};
    late_report = gimbal.report();
    gimbal.run(kReportMs);
    now += kReportMs;
  }
  return {PresetLoop::State::kMoving, now - kStart, gimbal};
}

double heading_distance(double a, double b) { return std::fabs(std::remainder(a - b, 360.0)); }

TEST(PresetLoop, ReachesTheTargetWithinTwoDegreesAndStops) {
  struct Case {
    GimbalAngles from, to;
    double full_speed;  // degrees a second at 4000
  };
  const Case cases[] = {
      {{0, 0}, {-60, 20}, 90},
      {{-60, 20}, {0, 0}, 90},
      {{0, 0}, {0.5, -0.5}, 90},       // already there
      {{80, 0}, {-260, 10}, 90},       // the short way round, across the wrap at 90
      {{-200, -30}, {30, 45}, 90},
      {{0, 0}, {-120, -80}, 300},      // a faster gimbal than the simulator's
      {{10, 10}, {-3, 7}, 20},         // a slow one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from.pan << "," << c.from.tilt << " -> " << c.to.pan << "," << c.to.tilt
                                    << " at " << c.full_speed);
    SimulatedGimbal gimbal{c.from.pan, c.from.tilt, c.full_speed};
    const Outcome outcome = recall(gimbal, c.to);
    ASSERT_EQ(outcome.state, PresetLoop::State::kReached) << "after " << outcome.took_ms << " ms";
    EXPECT_LE(heading_distance(outcome.gimbal.pan, c.to.pan), 2.0);
    EXPECT_LE(std::fabs(outcome.gimbal.tilt - c.to.tilt), 2.0);
    EXPECT_EQ(outcome.gimbal.pan_speed, 0);
    EXPECT_EQ(outcome.gimbal.tilt_speed, 0);
    EXPECT_LT(outcome.took_ms, PresetLoop::kTimeLimitMs);
  }
}

TEST(PresetLoop, TakesTheShortWayRound) {
  PresetLoop loop;
  loop.start({-170, 0}, 0);
  const PresetLoop::Step step = loop.on_angles({80, 0}, 0);  // 110 degrees on, 250 back
  EXPECT_GT(step.pan_speed, 0);
}

TEST(PresetLoop, GivesUpWhenTheGimbalDoesNotMoveOrReportsStop) {
  SimulatedGimbal stuck{0, 0};
  stuck.stuck = true;
  const Outcome outcome = recall(stuck, {90, 0});
  EXPECT_EQ(outcome.state, PresetLoop::State::kGaveUp);
  EXPECT_NEAR(outcome.took_ms, PresetLoop::kStallMs, kReportMs);
  EXPECT_EQ(outcome.gimbal.pan_speed, 0) << "the loop stops what it started";

  PresetLoop silent;
  silent.start({50, 0}, kStart);
  EXPECT_TRUE(silent.on_angles({0, 0}, kStart).send);
  EXPECT_EQ(silent.on_tick(kStart + PresetLoop::kStallMs).state, PresetLoop::State::kMoving);
  const PresetLoop::Step step = silent.on_tick(kStart + PresetLoop::kStallMs + 1);
  EXPECT_EQ(step.state, PresetLoop::State::kGaveUp);
  EXPECT_TRUE(step.send);
  EXPECT_EQ(step.pan_speed, 0);
}

TEST(PresetLoop, GivesUpAtTheTimeLimitEvenWhileMoving) {
  // A gimbal too slow to get there in time still moves a degree now and then.
  SimulatedGimbal crawling{0, 0, 2};
  const Outcome outcome = recall(crawling, {-170, 0});
  EXPECT_EQ(outcome.state, PresetLoop::State::kGaveUp);
  EXPECT_NEAR(outcome.took_ms, PresetLoop::kTimeLimitMs, kReportMs);
}

}  // namespace
