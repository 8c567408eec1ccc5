// The gimbal as a PTZ head, for every controller of studio (VISCA over IP,
// the web viewer's buttons): manual drive with a stop when the controller
// falls silent, home, and presets stored in studio's settings file and
// recalled by PresetLoop. Moves go out through GimbalOutput as the viewers'
// gimbal speed message and JSON commands; the angles come from camhub's
// attitude messages. Single-threaded; time comes in as `now`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "studio/preset_loop.h"
#include "studio/studio_settings.h"

class GimbalOutput {
 public:
  virtual ~GimbalOutput() = default;
  // The viewers' gimbal speed message: 4000 is full speed, 0 stops.
  virtual void speed(int16_t pan, int16_t tilt) = 0;
  // Faces the gimbal forward, as the web viewer's recentre button does.
  virtual void recentre() = 0;
};

enum class RecallOutcome { kReached, kGaveUp, kCancelled };
using RecallDone = std::function<void(RecallOutcome)>;

class PtzControl {
 public:
  // camhub repeats a gimbal speed until it gets another one, so a controller
  // that vanishes mid-move would leave the gimbal turning: a drive stops once
  // no VISCA datagram has come for this long.
  static constexpr uint32_t kSilenceMs = 1000;

  // save writes the settings to their file; false when that failed.
  PtzControl(GimbalOutput& gimbal, StudioSettings& settings, std::function<bool()> save);

  void on_angles(GimbalAngles angles, uint32_t now);
  std::optional<GimbalAngles> angles() const { return angles_; }

  // A controller spoke (any datagram): a drive under way goes on.
  void heard(uint32_t now) { heard_ms_ = now; }
  void drive(int16_t pan, int16_t tilt, uint32_t now);
  void home();
  // False when there are no angles yet, the number is out of range or the
  // file could not be written (the preset is then left as it was).
  bool set_preset(size_t number);
  bool reset_preset(size_t number);
  // False when the preset is not set or there are no angles yet; otherwise
  // done is called once with the outcome, never before this returns.
  bool recall_preset(size_t number, uint32_t now, RecallDone done);
  // Several times a second: the silence stop and the recall's time bounds.
  void tick(uint32_t now);

  // A drive or a recall has the gimbal moving.
  bool moving() const { return driving_ || loop_.active(); }
  // "idle", "moving", "reached" or "gave up": the last recall.
  const char* recall_state() const;

 private:
  void cancel_recall();
  void apply(const PresetLoop::Step& step);

  GimbalOutput& gimbal_;
  StudioSettings& settings_;
  std::function<bool()> save_;
  std::optional<GimbalAngles> angles_;
  bool driving_ = false;
  uint32_t heard_ms_ = 0;
  PresetLoop loop_;
  PresetLoop::State last_recall_ = PresetLoop::State::kIdle;
  RecallDone recall_done_;
};
