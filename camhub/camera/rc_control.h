// RC control: every 20 ms the stick and switch positions that rxdecoder
// publishes in the status block become gimbal speeds, camera triggers,
// stepwise exposure settings, a focus point and display switches.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "camhub/camera/commands.h"
#include "camhub/camera/gimbal.h"
#include "camhub/config/config_record.h"
#include "protocol/rc_functions.h"
#include "common/shell.h"
#include "common/periodic_task.h"
#include "common/status_block.h"

inline constexpr uint32_t kRcControlPeriodMs = 20;

// The time of the last change of the focus point by the RC sticks, handed from
// the RC control thread to the mailbox thread, which sends the point to the
// camera once the stick has rested.
class PendingFocusPoint {
 public:
  void mark_changed(uint32_t now);
  // True, and nothing pending any more, when a change is pending and more than
  // rest_ms have passed since it. A change marked meanwhile stays pending.
  bool take_if_rested(uint32_t now, uint32_t rest_ms);

 private:
  std::atomic<uint32_t> change_time_{0};  // 0 = nothing pending
};

// A setting stepped through a table by a spring-loaded stick: one step per
// excursion beyond +-0.3, re-armed near the centre (+-0.1).
struct SteppedSetting {
  int32_t step = 0;
  bool latch = false;      // a step was taken and the stick has not come back
  int32_t last_sent = -1;  // so the first driven pass sends the current step
};

struct RcControlState {
  bool was_active = false;
  bool record_latch = false;
  bool record_shot_latch = false;
  bool sticks_steering = false;  // the last pass set the gimbal speed from the sticks
  bool centre_latch = false;
  bool fullscreen_latch = false;
  bool orientation_latch = false;
  SteppedSetting iso;
  SteppedSetting shutter;
  SteppedSetting exposure_mode;
  uint8_t last_ev_step_sent = 0xFF;
  double last_focus_x = 0;
  double last_focus_y = 0;
  PendingFocusPoint focus_change;
};

// Saves the configuration file; main wires the real save. 0, or -1 when the
// file was not written.
using SaveAction = std::function<int()>;

class RcControl {
 public:
  // sleep takes the record-shot waits and the 20 ms period; clock stamps the
  // focus point's changes.
  RcControl(StatusBlock& status, ConfigRecord& config, GimbalSpeedState& gimbal, CameraCommands& commands,
            Shell& shell, SaveAction save_config, SleepAction sleep, ClockAction clock = now_ms);

  // One pass over the RC inputs.
  void pass();

  // Runs pass every 20 ms on a thread of its own until stop().
  void start() { task_.start(); }
  void stop() { task_.stop(); }

  // The mailbox thread takes the focus point from here.
  PendingFocusPoint& focus_change() { return state_.focus_change; }

 private:
  bool driven(RcFunction function) const;
  double position(RcFunction function) const;

  void steer_gimbal();
  void record();
  void record_shot();
  void exposure_compensation();
  void focus_point();
  void stepped_settings();
  void center();
  void osd();
  void internal_camera();
  void orientation_lock();

  StatusBlock& status_;
  ConfigRecord& config_;
  GimbalSpeedState& gimbal_;
  CameraCommands& commands_;
  Shell& shell_;
  SaveAction save_config_;
  SleepAction sleep_;
  ClockAction clock_;
  RcControlState state_;
  PeriodicTask task_{kRcControlPeriodMs, [this](uint32_t) { pass(); }, sleep_};
};
