// Recalling a preset. The gimbal takes speeds only, no absolute position, so
// the recall closes the loop itself on the attitude reports (about ten a
// second): it turns towards the stored angles, slows near them, and stops
// once both axes are within kReachedDegrees. It gives up when the gimbal does
// not move for kStallMs while driven, when reports stop coming, or after
// kTimeLimitMs. Pure: the caller hands in the angles and the time.
#pragma once

#include <cstdint>

struct GimbalAngles {
  double pan, tilt;  // degrees: heading (C) and tilt (A) of the attitude reports
};

class PresetLoop {
 public:
  // The reports carry whole degrees, cut toward zero: stopping within one
  // reported degree leaves the gimbal within two degrees of the preset.
  static constexpr double kReachedDegrees = 1.0;
  // Full speed beyond this error, proportionally slower inside it. Gentle
  // enough for a gimbal several times faster than the simulated one (90
  // degrees a second at full speed), whose reports come 100 ms apart.
  static constexpr double kFullSpeedBeyondDegrees = 90.0;
  static constexpr int kFullSpeed = 4000;  // the viewers' gimbal speed scale
  static constexpr int kSlowestSpeed = 100;
  static constexpr uint32_t kStallMs = 3000;
  static constexpr uint32_t kTimeLimitMs = 20000;

  enum class State { kIdle, kMoving, kReached, kGaveUp };
  struct Step {
    State state;
    int16_t pan_speed, tilt_speed;  // what to send now (0, 0 once it ended)
    bool send;                      // false: nothing new to send
  };

  void start(GimbalAngles target, uint32_t now);
  // Ends the loop without a result (another command took the gimbal).
  void cancel();
  bool active() const { return state_ == State::kMoving; }
  GimbalAngles target() const { return target_; }

  Step on_angles(GimbalAngles angles, uint32_t now);
  // Once in a while without reports: the time bounds.
  Step on_tick(uint32_t now);

 private:
  Step end(State state);

  State state_ = State::kIdle;
  GimbalAngles target_{};
  uint32_t started_ms_ = 0;
  // The angles when the gimbal last moved by a degree or more, and when.
  GimbalAngles moved_from_{};
  bool have_angles_ = false;
  uint32_t moved_ms_ = 0;
  int16_t pan_speed_ = 0, tilt_speed_ = 0;
};
