// The demo's scripted tour: a viewer that takes the box through a fixed list
// of steps. Each step sends something to camhub and then waits, for a bounded
// time, until the messages camhub sends back show that it took effect.
//
// The tour itself does no input or output: it is fed the decoded messages and
// the time, hands out the frames to send and prints through a callback, so a
// test can play a whole run without a network or a clock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/client_wire.h"

// Looks at every message that arrives while its step runs; returns what it saw
// ("camera reports recording (type 19)") once the step's effect shows, else
// nothing. A check may keep state between messages; each run of a step starts
// from a fresh copy.
using StepCheck = std::function<std::optional<std::string>(const ClientMessage&)>;

struct TourStep {
  std::string action;                        // "record start", printed when the step begins
  std::vector<std::vector<uint8_t>> frames;  // sent to camhub when the step begins
  StepCheck check;
  uint32_t limit_ms = 3000;                  // how long the effect may take to show
  std::function<void()> act;                 // done when the step begins, besides the frames: the rig's part
  // The frames go again this often until the effect shows (0: once), as a
  // user presses again: commands are not acknowledged, and one sent while the
  // bridge is being started again is lost.
  uint32_t resend_ms = 0;
};

// Where a receiver's pan and tilt sticks (its first two channels) show in the
// RC message, and how their values read.
struct RcSticks {
  size_t pan_channel;  // counted from 0; tilt is the next one
  int centre;
  int travel;  // beyond this from centre a stick is up or down
};
// SBus and CRSF on RC2: 11-bit values (172-1811).
inline constexpr RcSticks kSerialSticks = {16, 992, 400};
// iBus on RC2: µs (1000-2000).
inline constexpr RcSticks kIbusSticks = {16, 1500, 250};
// PWM and PPM on RC1: µs.
inline constexpr RcSticks kPulseSticks = {0, 1500, 250};
// The sticks of an rxdecoder mode: "sbus", "crsf", "ibus", "pwm", "ppm".
std::optional<RcSticks> rc_sticks_of(std::string_view mode);

// What the tour does beside talking to camhub, given by its program: stop the
// simulated camera's stream, move the simulated RC sticks, and where the RC
// decoder saves its calibration.
struct TourRig {
  std::function<void()> stop_camera_stream;
  std::function<void(std::string_view)> move_sticks;  // an rcsim command: "pan -1 tilt 1", "centre"
  RcSticks sticks = kSerialSticks;                    // the receiver that rcsim plays
  std::string calibration_file;
};

// A JSON command step: the action is what a user would type in the viewer;
// the command is sent again every second until it shows.
TourStep command_step(std::string_view typed, StepCheck check);

// The checks of the tour, each for one kind of effect.
StepCheck telemetry_connected();
StepCheck recording_is(bool recording);
StepCheck settings_show_iso(int iso);
StepCheck settings_show_shutter(std::string_view text);  // as shutter_text writes it: "1/500"
// The pan angle (type 10 messages, whole degrees) moves by at least `degrees`
// from the first angle seen, in the direction of the sign.
StepCheck pan_moves(int degrees);
// The pan angle stays the same in `reports` type 10 messages in a row.
StepCheck pan_holds(int reports);
StepCheck configuration_report();
StepCheck telemetry_disconnected();
// The RC input state (type 15 or 6 messages) is `state`.
StepCheck rc_state_is(int state);
// The RC message (type 15) shows the pan and tilt channels beyond their
// centre in the directions of the signs.
StepCheck rc_sticks_show(int pan_sign, int tilt_sign, RcSticks sticks = kSerialSticks);
// The file exists with this size (looked at whenever a message arrives).
StepCheck file_has_size(std::string path, uintmax_t size);

// The steps of the demo's tour, in order: the viewer's part, then, with the
// rig's hooks, the camera's stream stopping and the bridge coming back, and
// the RC receiver's calibration and a stick move.
std::vector<TourStep> demo_tour(const TourRig& rig = {});

class Tour {
 public:
  using Print = std::function<void(std::string_view)>;

  // Begins the first step at `now`; everything the tour says goes to `print`.
  Tour(std::vector<TourStep> steps, uint32_t now, Print print);

  // The frames that the step that began last wants sent; each only once.
  std::vector<std::vector<uint8_t>> take_frames();
  // One message from camhub, received at `now`.
  void receive(const ClientMessage& message, uint32_t now);
  // Sends the running step's frames again when they are due, and fails the
  // step once its time is up and begins the next one.
  void tick(uint32_t now);
  // Milliseconds until tick has something to do (0 when finished).
  uint32_t until_limit(uint32_t now) const;
  // Ends the tour early: the running step and those after it count as not done.
  void abandon();

  bool finished() const { return current_ >= steps_.size(); }
  // Prints the closing line and returns the exit status: 0 when every step
  // took effect, 1 otherwise.
  int conclude();

 private:
  void begin(uint32_t now);
  void end_step(bool took_effect, const std::string& what, uint32_t now);

  std::vector<TourStep> steps_;
  Print print_;
  size_t current_ = 0;
  uint32_t began_ms_ = 0;
  uint32_t sent_ms_ = 0;
  StepCheck check_;  // the running step's copy
  std::vector<std::vector<uint8_t>> frames_;
  std::vector<std::string> failed_;
};
