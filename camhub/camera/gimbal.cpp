/*
 * Holds the two gimbal speed shares under one mutex. Each setter applies the config inversion
 * flags, stores its share and recomputes moving through stop_if_still. Meanwhile motion_pass, run
 * every 30 ms by motion_task_, sends the sum or the raw pan value 1.
 */
#include "camhub/camera/gimbal.h"

#include "common/clock.h"
#include "common/shared_field.h"

namespace {

// A viewer's speed message carries +-4000 for full speed.
constexpr double kAppSpeedScale = 0.00025;

// The comparison is exact: any non-zero value on one axis, however small, counts as moving.
bool is_zero(const GimbalSpeed& speed) { return speed.pan == 0.0 && speed.tilt == 0.0 && speed.dutch == 0.0; }

GimbalSpeed sum(const GimbalSpeed& a, const GimbalSpeed& b) {
  return {a.pan + b.pan, a.tilt + b.tilt, a.dutch + b.dutch};
}

}  // namespace

GimbalSpeedState::GimbalSpeedState(CameraCommands& commands, const ConfigRecord& config, const StatusBlock& status,
                                   SleepAction sleep)
    : commands_(commands),
      config_(config),
      status_(status),
      motion_task_(kGimbalMotionPeriodMs, [this](uint32_t) { motion_pass(); }, std::move(sleep)) {}

GimbalSpeed GimbalSpeedState::invert(GimbalSpeed speed) const {
  if (load_field(config_.rc_input_inverse_pan) != 0) speed.pan = -speed.pan;
  if (load_field(config_.rc_input_inverse_tilt) != 0) speed.tilt = -speed.tilt;
  if (load_field(config_.rc_input_inverse_dutch) != 0) speed.dutch = -speed.dutch;
  return speed;
}

void GimbalSpeedState::stop_if_still() {
  state_.moving = !is_zero(sum(state_.app_speed, state_.command_speed));
  if (!state_.moving) commands_.gimbal_speed(0.0, 0.0, 0.0);
}

void GimbalSpeedState::gimbal_request_speed(double pan, double tilt, double dutch) {
  // The inversion reads config before the lock is taken; only state_ is guarded.
  const GimbalSpeed speed = invert({pan, tilt, dutch});
  std::lock_guard<std::mutex> guard(lock_);
  state_.command_speed = speed;
  stop_if_still();
}

void GimbalSpeedState::apply_app_speed(uint8_t mode, int16_t pan, int16_t tilt, int16_t dutch) {
  // Other modes leave app_speed untouched and send nothing.
  if (mode != 1) return;
  // Example: pan 2000 becomes 0.5 before inversion.
  const GimbalSpeed speed = invert({pan * kAppSpeedScale, tilt * kAppSpeedScale, dutch * kAppSpeedScale});
  std::lock_guard<std::mutex> guard(lock_);
  state_.app_speed = speed;
  stop_if_still();
}

void GimbalSpeedState::cancel_command_speed() {
  std::lock_guard<std::mutex> guard(lock_);
  state_.command_speed = {};
  stop_if_still();
}

void GimbalSpeedState::motion_pass() {
  std::lock_guard<std::mutex> guard(lock_);
  // Only stop_if_still changes moving, so each pass repeats the last sum unchanged.
  if (state_.moving) {
    const GimbalSpeed speed = sum(state_.app_speed, state_.command_speed);
    commands_.gimbal_speed(speed.pan, speed.tilt, speed.dutch);
  } else if (load_field(status_.orientation_locked) != 0) {
    // This is sent only while the gimbal is still and the status flag is set; otherwise the pass
    // sends nothing.
    commands_.gimbal_speed_raw(1, 0, 0);
  }
}

GimbalSpeedSnapshot GimbalSpeedState::snapshot() const {
  std::lock_guard<std::mutex> guard(lock_);
  // The copy is taken under the lock, so moving and both shares come from one moment.
  return state_;
}
