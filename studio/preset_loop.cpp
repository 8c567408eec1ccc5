/*
 * Runs the closed loop of a preset recall: on_angles turns each attitude report into pan and tilt
 * speeds, on_tick applies the time and stall bounds, and end zeroes the speeds when the loop
 * stops. A step asks to be sent only when the speeds changed or the loop ended.
 */
#include "studio/preset_loop.h"

#include <algorithm>
#include <cmath>

#include "common/clock.h"

namespace {

// The shorter way round: headings are angles on a circle.
double heading_error(double target, double pan) { return std::remainder(target - pan, 360.0); }

// Worked numbers: error 45 gives share 0.5 and speed 2000; error 2 gives 88, raised to the floor
// of 100; error -0.8 gives 0; error beyond 90 either way gives full speed 4000 with the error's
// sign.
int16_t speed_for(double error) {
  if (std::fabs(error) <= PresetLoop::kReachedDegrees) return 0;
  const double share = std::min(1.0, std::fabs(error) / PresetLoop::kFullSpeedBeyondDegrees);
  const int speed = std::max(PresetLoop::kSlowestSpeed, static_cast<int>(share * PresetLoop::kFullSpeed));
  return static_cast<int16_t>(error < 0 ? -speed : speed);
}

}  // namespace

void PresetLoop::start(GimbalAngles target, uint32_t now) {
  state_ = State::kMoving;
  target_ = target;
  // The stall clock starts at the start, so a gimbal that never reports gives up after kStallMs.
  started_ms_ = moved_ms_ = now;
  have_angles_ = false;
  pan_speed_ = tilt_speed_ = 0;
}

void PresetLoop::cancel() { state_ = State::kIdle; }

PresetLoop::Step PresetLoop::end(State state) {
  state_ = state;
  pan_speed_ = tilt_speed_ = 0;
  return {state, 0, 0, true};
}

PresetLoop::Step PresetLoop::on_angles(GimbalAngles angles, uint32_t now) {
  if (state_ != State::kMoving) return {state_, 0, 0, false};
  // Only a move of a whole degree on either axis from the last reference resets the stall clock;
  // smaller jitter does not count as moving.
  if (!have_angles_ || std::fabs(heading_error(angles.pan, moved_from_.pan)) >= 1.0 ||
      std::fabs(angles.tilt - moved_from_.tilt) >= 1.0) {
    have_angles_ = true;
    moved_from_ = angles;
    moved_ms_ = now;
  }
  // Example: target pan 350 and reported pan 10 give remainder(340, 360) = -20, so the pan turns
  // 20 degrees the negative way rather than 340.
  const int16_t pan = speed_for(heading_error(target_.pan, angles.pan));
  const int16_t tilt = speed_for(target_.tilt - angles.tilt);
  // Reaching is checked before the time bounds, so a report on target at the deadline still ends
  // as reached.
  if (pan == 0 && tilt == 0) return end(State::kReached);
  const Step bounds = on_tick(now);
  if (bounds.state != State::kMoving) return bounds;
  // Unchanged speeds are not resent, so a steady approach sends one speed message per change only.
  const bool changed = pan != pan_speed_ || tilt != tilt_speed_;
  pan_speed_ = pan;
  tilt_speed_ = tilt;
  return {State::kMoving, pan, tilt, changed};
}

PresetLoop::Step PresetLoop::on_tick(uint32_t now) {
  if (state_ != State::kMoving) return {state_, 0, 0, false};
  if (elapsed_ms(started_ms_, now) > kTimeLimitMs || elapsed_ms(moved_ms_, now) > kStallMs) {
    return end(State::kGaveUp);
  }
  return {State::kMoving, pan_speed_, tilt_speed_, false};
}
