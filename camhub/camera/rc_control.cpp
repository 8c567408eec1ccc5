#include "camhub/camera/rc_control.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "protocol/camera_codes.h"
#include "camhub/camhub_constants.h"
#include "common/clock.h"
#include "common/shared_field.h"

namespace {

constexpr uint8_t kCameraModePhoto = 0;
constexpr uint8_t kCameraModeVideo = 1;

// Switches and triggers: the two-position threshold, and the three-position
// record-shot switch's.
constexpr double kSwitchOn = 0.3;
constexpr double kTriggerOn = 0.5;
// Stepped settings step beyond +-kStepOut and re-arm within +-kStepRearm.
constexpr double kStepOut = 0.3;
constexpr double kStepRearm = 0.1;

// The camera needs a moment after a mode change before it takes a trigger.
constexpr uint32_t kVideoModeSettleMs = 200;
constexpr uint32_t kPhotoModeSettleMs = 500;

// Focus stick travel per pass at speed 100 %, as a fraction of the frame.
constexpr double kFocusStep = 0.0005;

// The EV stick spans every exposure compensation code, lowest first.
constexpr int32_t kRcEvStepCount = std::size(kEvCodes);

// In video mode the shutter goes no slower than 1/20 s.
constexpr int32_t kVideoShortestShutterStep = 30;

// The exposure mode stick steps through auto, manual, shutter and aperture
// priority (their codes).
constexpr uint8_t kRcExposureModeSteps[] = {1, 4, 2, 3};

constexpr int32_t last_step(const auto& table) { return static_cast<int32_t>(std::size(table)) - 1; }

// Moves the setting one step per excursion of the stick at position p and
// clamps it to low...high. True when the step differs from the last one sent;
// it then counts as sent.
bool step_setting(SteppedSetting& setting, double p, int32_t low, int32_t high) {
  if (!setting.latch) {
    if (p > kStepOut) {
      ++setting.step;
      setting.latch = true;
    } else if (p < -kStepOut) {
      --setting.step;
      setting.latch = true;
    }
    setting.step = std::clamp(setting.step, low, high);
  }
  if (p > -kStepRearm && p < kStepRearm) setting.latch = false;
  if (setting.step == setting.last_sent) return false;
  setting.last_sent = setting.step;
  return true;
}

}  // namespace

void PendingFocusPoint::mark_changed(uint32_t now) {
  // 0 means nothing pending, so a change at the clock's zero counts as 1.
  change_time_.store(now == 0 ? 1 : now, std::memory_order_relaxed);
}

bool PendingFocusPoint::take_if_rested(uint32_t now, uint32_t rest_ms) {
  uint32_t changed = change_time_.load(std::memory_order_relaxed);
  // A change marked after `now` was read (the mailbox pass may run a long
  // command first) is not due yet, rather than due by a wrapped difference.
  if (changed == 0 || elapsed_ms(changed, now) <= rest_ms) return false;
  // Only clear the change that was seen: a newer one stays pending.
  return change_time_.compare_exchange_strong(changed, 0, std::memory_order_relaxed);
}

RcControl::RcControl(StatusBlock& status, ConfigRecord& config, GimbalSpeedState& gimbal, CameraCommands& commands,
                     Shell& shell, SaveAction save_config, SleepAction sleep, ClockAction clock)
    : status_(status),
      config_(config),
      gimbal_(gimbal),
      commands_(commands),
      shell_(shell),
      save_config_(std::move(save_config)),
      sleep_(std::move(sleep)),
      clock_(std::move(clock)) {}

bool RcControl::driven(RcFunction function) const { return load_field(status_.function_raw_values[function]) != 0; }

double RcControl::position(RcFunction function) const { return load_field(status_.function_positions[function]); }

void RcControl::pass() {
  const bool active = load_field(config_.rc_input_enabled) != 0 && load_field(status_.rc_input_state) == kRcActive &&
                      load_field(status_.rc_switch) == 0;
  if (!active) {
    // Leaving RC control takes back only the sticks' share of the speed: a
    // viewer application may still be moving the gimbal.
    if (state_.was_active) gimbal_.cancel_command_speed();
    state_.was_active = false;
    state_.sticks_steering = false;
    return;
  }
  state_.was_active = true;

  steer_gimbal();
  if (driven(kRcRecord)) record();
  if (driven(kRcRecordShot)) record_shot();
  if (driven(kRcEv)) exposure_compensation();
  if (driven(kRcFocusPan) && driven(kRcFocusTilt)) focus_point();
  stepped_settings();
  if (driven(kRcCenter)) center();
  if (driven(kRcOsd)) osd();
  if (driven(kRcIntCamera)) internal_camera();
  if (driven(kRcOrientLock)) orientation_lock();
}

void RcControl::steer_gimbal() {
  // With absolute control configured the sticks move nothing; the dutch
  // stick is optional.
  if (load_field(config_.rc_input_abs) != 0) return;
  if (!driven(kRcPan) || !driven(kRcTilt)) {
    // A pan or tilt channel that drops out must not leave the gimbal turning
    // at the sticks' last speed.
    if (state_.sticks_steering) gimbal_.gimbal_request_speed(0.0, 0.0, 0.0);
    state_.sticks_steering = false;
    return;
  }
  state_.sticks_steering = true;
  gimbal_.gimbal_request_speed(position(kRcPan) * 0.01 * load_field(config_.rc_input_speed_pan),
                               position(kRcTilt) * 0.01 * load_field(config_.rc_input_speed_tilt),
                               position(kRcDutch) * 0.01 * load_field(config_.rc_input_speed_dutch));
}

void RcControl::record() {
  const double p = position(kRcRecord);
  const uint8_t mode = load_field(status_.camera_mode);
  if (p > kTriggerOn && !state_.record_latch) {
    if (mode == kCameraModePhoto)
      commands_.camera_shot();
    else
      commands_.camera_record(1);
    state_.record_latch = true;
  } else if (p <= kTriggerOn && state_.record_latch) {
    if (mode == kCameraModeVideo) commands_.camera_record(0);
    state_.record_latch = false;
  }
}

void RcControl::record_shot() {
  const double p = position(kRcRecordShot);
  const uint8_t mode = load_field(status_.camera_mode);
  if (p > kTriggerOn && !state_.record_shot_latch) {
    if (mode != kCameraModeVideo) {
      commands_.camera_set_mode(kCameraModeVideo);
      sleep_(kVideoModeSettleMs);
    }
    commands_.camera_record(1);
    state_.record_shot_latch = true;
  } else if (p < -kTriggerOn && !state_.record_shot_latch) {
    if (mode != kCameraModePhoto) {
      commands_.camera_set_mode(kCameraModePhoto);
      sleep_(kPhotoModeSettleMs);
    }
    commands_.camera_shot();
    state_.record_shot_latch = true;
  } else if (p >= -kTriggerOn && p <= kTriggerOn && state_.record_shot_latch) {
    // Stops a recording only once the camera reports video mode.
    if (mode == kCameraModeVideo) commands_.camera_record(0);
    state_.record_shot_latch = false;
  }
}

void RcControl::exposure_compensation() {
  // The proportion is the stick's place in its calibrated range, 0 to 1; a
  // value outside it (or not a number) ends up on the nearer end.
  const double scaled = load_field(status_.function_proportions[kRcEv]) * kRcEvStepCount;
  const int32_t step = scaled >= kRcEvStepCount - 1 ? kRcEvStepCount - 1 : scaled > 0 ? static_cast<int32_t>(scaled) : 0;
  if (step == state_.last_ev_step_sent) return;
  commands_.camera_set_ev(kEvCodes[step].ev);
  state_.last_ev_step_sent = static_cast<uint8_t>(step);
}

void RcControl::focus_point() {
  const double x = std::clamp(
      load_field(status_.focus_x) + position(kRcFocusPan) * kFocusStep * load_field(config_.rc_input_speed_pan), 0.0,
      1.0);
  const double y = std::clamp(
      load_field(status_.focus_y) + position(kRcFocusTilt) * kFocusStep * load_field(config_.rc_input_speed_tilt),
      0.0, 1.0);
  store_field(status_.focus_x, x);
  store_field(status_.focus_y, y);
  if (x != state_.last_focus_x || y != state_.last_focus_y) {
    state_.last_focus_x = x;
    state_.last_focus_y = y;
    // Stamped now, not at the start of the pass: the record-shot waits of this
    // pass may have taken half a second.
    state_.focus_change.mark_changed(clock_());
  }
}

void RcControl::stepped_settings() {
  // Step 0 is ISO 0 (no such ISO: the camera takes code 0), then every ISO
  // the camera takes.
  const std::span<const IsoCode> isos = settable_isos();
  if (driven(kRcIso) && step_setting(state_.iso, position(kRcIso), 0, static_cast<int32_t>(isos.size())))
    commands_.camera_set_iso(state_.iso.step == 0 ? 0 : isos[state_.iso.step - 1].iso);

  if (driven(kRcShutter)) {
    const int32_t low = load_field(status_.camera_mode) == kCameraModeVideo ? kVideoShortestShutterStep : 0;
    if (step_setting(state_.shutter, position(kRcShutter), low, last_step(kShutterTexts)))
      commands_.camera_set_shutter(kShutterTexts[state_.shutter.step]);
  }

  if (driven(kRcVideoMode) &&
      step_setting(state_.exposure_mode, position(kRcVideoMode), 0, last_step(kRcExposureModeSteps)))
    commands_.camera_set_video_mode(find_exposure_mode_code(kRcExposureModeSteps[state_.exposure_mode.step])->command_name);
}

void RcControl::center() {
  const bool on = position(kRcCenter) > kSwitchOn;
  if (on && !state_.centre_latch) commands_.gimbal_next_position();
  state_.centre_latch = on;
}

void RcControl::osd() { store_field(status_.display_enabled, position(kRcOsd) < kSwitchOn); }

void RcControl::internal_camera() {
  const bool fullscreen = position(kRcIntCamera) > kSwitchOn;
  if (fullscreen == state_.fullscreen_latch) return;
  store_field(config_.internal_camera_fullscreen, fullscreen);
  store_field(status_.own_camera_fullscreen, fullscreen);
  // The camera preview picks the new layout up from the file when it is
  // started again; after a failed save it would start with the old one.
  if (save_config_() == 0) shell_.run(kStopRaspivid);
  state_.fullscreen_latch = fullscreen;
}

void RcControl::orientation_lock() {
  const bool locked = position(kRcOrientLock) > kSwitchOn;
  if (locked == state_.orientation_latch) return;
  state_.orientation_latch = locked;
  commands_.set_orientation_lock(locked);
  store_field(status_.orientation_locked, locked);
}
