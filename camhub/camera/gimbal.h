// Continuous gimbal motion. Two sources set speeds: viewer applications
// (app_speed) and the dispatcher or RC sticks (command_speed). While their sum
// is non-zero the motion thread repeats it to the gimbal every 30 ms; while the
// gimbal stands still with the orientation locked it repeats the minimal pan
// value 1 instead.
#pragma once

#include <cstdint>
#include <mutex>

#include "camhub/camera/commands.h"
#include "camhub/config/config_record.h"
#include "common/periodic_task.h"
#include "common/status_block.h"

struct GimbalSpeed {
  double pan = 0.0;
  double tilt = 0.0;
  double dutch = 0.0;
};

// A consistent copy of the whole gimbal speed state.
struct GimbalSpeedSnapshot {
  bool moving = false;
  GimbalSpeed app_speed;
  GimbalSpeed command_speed;
};

inline constexpr uint32_t kGimbalMotionPeriodMs = 30;

class GimbalSpeedState {
 public:
  // Reads the inversion flags from config and the orientation lock flag from status.
  // sleep takes the 30 ms pause of the motion thread (a stoppable wait when empty).
  GimbalSpeedState(CameraCommands& commands, const ConfigRecord& config, const StatusBlock& status,
                   SleepAction sleep = {});

  // Sets command_speed (after the inversion flags). When the sum with app_speed
  // is zero on every axis the gimbal is stopped at once with one zero-speed
  // packet; otherwise the motion thread takes over.
  void gimbal_request_speed(double pan, double tilt, double dutch);

  // A viewer application's speed message: only mode 1 is handled. Values are
  // scaled by 0.00025 (so +-4000 is +-1.0), inverted like command speeds and
  // stored as app_speed; then as gimbal_request_speed.
  void apply_app_speed(uint8_t mode, int16_t pan, int16_t tilt, int16_t dutch);

  // RC control stopped: its share drops to zero. The gimbal keeps moving at a
  // viewer's speed, or is stopped at once with one zero-speed packet.
  void cancel_command_speed();

  // One pass of the motion thread (without its 30 ms sleep).
  void motion_pass();

  // Runs motion_pass every 30 ms on a thread of its own until stop_motion().
  void start_motion() { motion_task_.start(); }
  void stop_motion() { motion_task_.stop(); }

  GimbalSpeedSnapshot snapshot() const;

 private:
  GimbalSpeed invert(GimbalSpeed speed) const;
  // Recomputes moving from the sum and, when it is zero, stops the gimbal with
  // one zero-speed packet. Called under the lock: the motion pass also sends
  // under it, so a repeat of the old speed can never follow the stop packet.
  void stop_if_still();

  CameraCommands& commands_;
  const ConfigRecord& config_;
  const StatusBlock& status_;

  mutable std::mutex lock_;
  GimbalSpeedSnapshot state_;
  PeriodicTask motion_task_;
};
