/*
 * Routes every PTZ action to the gimbal and keeps manual drives and preset recalls apart: any
 * drive, home or new recall first cancels a running recall, which stops the gimbal and reports
 * kCancelled. Attitude reports both update the stored angles and step PresetLoop, and apply turns
 * each step into speed messages and, at its end, the recall's outcome. tick adds the recall's time
 * bounds and the silence stop for manual drives.
 */
#include "studio/ptz_control.h"

#include <utility>

#include "common/clock.h"
#include "common/log.h"

PtzControl::PtzControl(GimbalOutput& gimbal, StudioSettings& settings, std::function<bool()> save)
    : gimbal_(gimbal), settings_(settings), save_(std::move(save)) {}

void PtzControl::on_angles(GimbalAngles angles, uint32_t now) {
  angles_ = angles;
  apply(loop_.on_angles(angles, now));
}

void PtzControl::drive(int16_t pan, int16_t tilt, uint32_t now) {
  cancel_recall();
  // A zero drive is a stop, so it does not arm the silence stop.
  driving_ = pan != 0 || tilt != 0;
  heard_ms_ = now;
  gimbal_.speed(pan, tilt);
}

void PtzControl::home() {
  cancel_recall();
  // A manual drive in progress is stopped before recentring.
  if (driving_) gimbal_.speed(0, 0);
  driving_ = false;
  gimbal_.recentre();
}

bool PtzControl::set_preset(size_t number) {
  if (number >= kPresetCount || !angles_) return false;
  const auto previous = settings_.presets[number];
  // The preset is changed in memory first because save_ writes settings_; on a failed write the
  // old value is put back.
  settings_.presets[number] = angles_;
  if (save_()) return true;
  settings_.presets[number] = previous;
  return false;
}

bool PtzControl::reset_preset(size_t number) {
  if (number >= kPresetCount) return false;
  const auto previous = settings_.presets[number];
  settings_.presets[number].reset();
  if (save_()) return true;
  settings_.presets[number] = previous;
  return false;
}

bool PtzControl::recall_preset(size_t number, uint32_t now, RecallDone done) {
  if (number >= kPresetCount || !settings_.presets[number] || !angles_) return false;
  cancel_recall();
  driving_ = false;
  recall_done_ = std::move(done);
  // The stored angles are copied into the loop, so a later change of that preset does not move
  // this recall's target.
  loop_.start(*settings_.presets[number], now);
  last_recall_ = PresetLoop::State::kMoving;
  return true;  // the next attitude report takes the first step
}

void PtzControl::tick(uint32_t now) {
  apply(loop_.on_tick(now));
  // Only a manual drive has the silence stop; a recall is bounded by PresetLoop's own limits
  // instead.
  if (driving_ && elapsed_ms(heard_ms_, now) > kSilenceMs) {
    log_err("studio: PTZ controller silent, gimbal stopped\n");
    driving_ = false;
    gimbal_.speed(0, 0);
  }
}

const char* PtzControl::recall_state() const {
  switch (last_recall_) {
    case PresetLoop::State::kMoving: return "moving";
    case PresetLoop::State::kReached: return "reached";
    case PresetLoop::State::kGaveUp: return "gave up";
    default: return "idle";
  }
}

void PtzControl::cancel_recall() {
  if (!loop_.active()) return;
  loop_.cancel();
  last_recall_ = PresetLoop::State::kIdle;
  gimbal_.speed(0, 0);
  // The callback is cleared before it runs, so it is called at most once even if it calls back
  // into PtzControl.
  if (auto done = std::exchange(recall_done_, nullptr)) done(RecallOutcome::kCancelled);
}

void PtzControl::apply(const PresetLoop::Step& step) {
  if (!step.send) return;
  gimbal_.speed(step.pan_speed, step.tilt_speed);
  // While moving only speeds go out; an ended step carries 0, 0, which stops the gimbal before the
  // outcome is recorded and reported.
  if (step.state == PresetLoop::State::kMoving) return;
  last_recall_ = step.state;
  if (step.state == PresetLoop::State::kGaveUp) log_err("studio: preset recall gave up: the gimbal did not get there\n");
  if (auto done = std::exchange(recall_done_, nullptr)) {
    done(step.state == PresetLoop::State::kReached ? RecallOutcome::kReached : RecallOutcome::kGaveUp);
  }
}
