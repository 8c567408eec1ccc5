/*
 * GimbalGuard remembers which browser last sent a moving speed and reports, only once, when the
 * gimbal must be stopped. That happens when that browser closes, when its speeds stop for longer
 * than kSilenceMs, or when webview exits. Browsers are told apart only by address.
 */
#include "webview/gimbal_guard.h"

#include <gtest/gtest.h>

namespace {

constexpr GimbalSpeed kMoving{2000, 0, 0}, kStill{0, 0, 0};
// Both hold 0 but are distinct objects, so only their addresses differ, which is all the guard
// compares.
const int browser_a = 0, browser_b = 0;

TEST(GimbalGuard, ClosingTheMovingBrowserStopsTheGimbalAndNoOtherDoes) {
  GimbalGuard guard;
  guard.on_speed(&browser_a, kMoving, 1000);
  EXPECT_FALSE(guard.on_close(&browser_b));
  EXPECT_TRUE(guard.on_close(&browser_a));
  EXPECT_FALSE(guard.on_close(&browser_a)) << "once";

  guard.on_speed(&browser_a, kMoving, 2000);
  guard.on_speed(&browser_a, kStill, 2100);
  EXPECT_FALSE(guard.on_close(&browser_a)) << "the browser stopped the gimbal itself";
}

TEST(GimbalGuard, SilentMovingBrowserIsStoppedAfterTheSilenceLimit) {
  GimbalGuard guard;
  guard.on_speed(&browser_a, kMoving, 1000);
  EXPECT_FALSE(guard.expire(1000 + GimbalGuard::kSilenceMs));
  // A repeated speed restarts the silence count from 1900.
  guard.on_speed(&browser_a, kMoving, 1900);  // the page repeats a held speed
  EXPECT_FALSE(guard.expire(1900 + GimbalGuard::kSilenceMs));
  EXPECT_TRUE(guard.expire(1901 + GimbalGuard::kSilenceMs));
  EXPECT_FALSE(guard.expire(5000)) << "once";
  // Once expiry has stopped the gimbal, the moving browser closing reports nothing more.
  EXPECT_FALSE(guard.on_close(&browser_a));
}

TEST(GimbalGuard, EndingWebviewMidMoveStopsTheGimbalOnce) {
  GimbalGuard guard;
  EXPECT_FALSE(guard.on_exit()) << "nobody moving";
  guard.on_speed(&browser_a, kMoving, 1000);
  EXPECT_TRUE(guard.on_exit());
  EXPECT_FALSE(guard.on_exit());
  EXPECT_FALSE(guard.on_close(&browser_a));
}

}  // namespace
