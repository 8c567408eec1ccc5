#include "tools/tour.h"

#include <algorithm>
#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "tools/command_text.h"

namespace {

// The gimbal speed message: mode 1 is the one camhub acts on; 4000 is full
// speed, so this pans at half speed.
constexpr uint8_t kSpeedMode = 1;
constexpr int16_t kPanRight = 2000;

// The first step also waits for camhub to start and to take the viewer's hello.
constexpr uint32_t kConnectLimitMs = 5000;
// A command may land while usblink is being started again (about 1.5 s).
constexpr uint32_t kCommandLimitMs = 6000;
constexpr uint32_t kResendMs = 1000;
// The bridge ends 1 to 1.5 s after the stream stops and camhub notices the
// silence 1 to 2 s after the last datagram; started again, it enumerates,
// waits 1 s before its first read, and camhub reports the link within 1 s.
constexpr uint32_t kBridgeLimitMs = 10000;
// RC messages come every 500 ms; the count to the saved calibration is 3 s.
constexpr uint32_t kRcLimitMs = 5000;
constexpr uint32_t kRcCentreLimitMs = 8000;

// RC input states as rxdecoder publishes them.
constexpr int kRcCalibrating = 1;
constexpr int kRcWaitingCentre = 4;
constexpr int kRcActive = 6;
constexpr uintmax_t kCalibrationFileSize = 192;

// The SBus receiver is rxdecoder's second input: its channels 1 and 2 (the
// transmitter's pan and tilt) are channels 17 and 18. SBus values run 172 to
// 1811 around 992; a stick counts as pushed beyond 400 from the centre.

template <class Wanted>
const Wanted* as(const ClientMessage& message) {
  return std::get_if<Wanted>(&message);
}

std::string format(const char* pattern, auto... args) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, args...);
  return text;
}

// Headings wrap around the circle; the change is taken the short way round.
int heading_change(int from, int to) { return ((to - from) % 360 + 540) % 360 - 180; }

}  // namespace

TourStep command_step(std::string_view typed, StepCheck check) {
  TourStep step{std::string(typed), {make_json_command(command_json(typed))}, std::move(check), kCommandLimitMs};
  step.resend_ms = kResendMs;
  return step;
}

StepCheck telemetry_disconnected() {
  return [](const ClientMessage& message) -> std::optional<std::string> {
    const auto* link = as<LinkMessage>(message);
    if (link == nullptr || link->source != 0 || link->connected) return std::nullopt;
    return "telemetry link disconnected (type 5)";
  };
}

StepCheck rc_state_is(int state) {
  return [state](const ClientMessage& message) -> std::optional<std::string> {
    int shown;
    if (const auto* rc = as<RcMessage>(message)) {
      shown = rc->state;
    } else if (const auto* system = as<SystemMessage>(message)) {
      shown = system->rc_state;
    } else {
      return std::nullopt;
    }
    if (shown != state) return std::nullopt;
    return format("RC state %d, %s (type %d)", state, std::string(rc_state_name(state)).c_str(),
                  as<RcMessage>(message) ? 15 : 6);
  };
}

std::optional<RcSticks> rc_sticks_of(std::string_view mode) {
  if (mode == "sbus" || mode == "crsf") return kSerialSticks;
  if (mode == "ibus") return kIbusSticks;
  if (mode == "pwm" || mode == "ppm") return kPulseSticks;
  return std::nullopt;
}

StepCheck rc_sticks_show(int pan_sign, int tilt_sign, RcSticks sticks) {
  return [pan_sign, tilt_sign, sticks](const ClientMessage& message) -> std::optional<std::string> {
    const auto* rc = as<RcMessage>(message);
    if (rc == nullptr) return std::nullopt;
    const auto beyond = [&sticks](uint16_t value, int sign) {
      const int offset = value - sticks.centre;
      return value != 0 && (sign > 0 ? offset > sticks.travel : sign < 0 ? offset < -sticks.travel
                                                                          : std::abs(offset) <= sticks.travel);
    };
    const uint16_t pan = rc->channels[sticks.pan_channel], tilt = rc->channels[sticks.pan_channel + 1];
    if (!beyond(pan, pan_sign) || !beyond(tilt, tilt_sign)) return std::nullopt;
    return format("RC channels %zu, %zu at %u, %u (type 15)", sticks.pan_channel + 1, sticks.pan_channel + 2, pan,
                  tilt);
  };
}

StepCheck file_has_size(std::string path, uintmax_t size) {
  return [path = std::move(path), size](const ClientMessage&) -> std::optional<std::string> {
    std::error_code error;
    if (std::filesystem::file_size(path, error) != size || error) return std::nullopt;
    return format("%s holds %ju bytes", path.c_str(), size);
  };
}

StepCheck telemetry_connected() {
  return [](const ClientMessage& message) -> std::optional<std::string> {
    const auto* link = as<LinkMessage>(message);
    if (link == nullptr || link->source != 0 || !link->connected) return std::nullopt;
    return "telemetry link connected (type 5)";
  };
}

StepCheck recording_is(bool recording) {
  return [recording](const ClientMessage& message) -> std::optional<std::string> {
    const auto* report = as<RecordingMessage>(message);
    if (report == nullptr) return std::nullopt;
    // While recording the state is non-zero; a stop is reported with the stopped flag.
    const bool is_recording = report->stopped == 0 && report->state != 0;
    const bool is_stopped = report->stopped != 0;
    if (recording ? !is_recording : !is_stopped) return std::nullopt;
    return recording ? "camera reports recording (type 19)" : "camera reports recording stopped (type 19)";
  };
}

StepCheck settings_show_iso(int iso) {
  return [iso](const ClientMessage& message) -> std::optional<std::string> {
    const auto* settings = as<SettingsMessage>(message);
    if (settings == nullptr || iso_value(settings->iso) != iso) return std::nullopt;
    return format("settings report shows ISO %d (type 2)", iso);
  };
}

StepCheck settings_show_shutter(std::string_view text) {
  return [text = std::string(text)](const ClientMessage& message) -> std::optional<std::string> {
    const auto* settings = as<SettingsMessage>(message);
    if (settings == nullptr || shutter_text(settings->shutter_code).view() != text) return std::nullopt;
    return "settings report shows shutter " + text + " (type 2)";
  };
}

StepCheck pan_moves(int degrees) {
  return [degrees, start = std::optional<int>()](const ClientMessage& message) mutable -> std::optional<std::string> {
    const auto* angles = as<AnglesMessage>(message);
    if (angles == nullptr) return std::nullopt;
    if (!start) start = angles->c;
    const int moved = heading_change(*start, angles->c);
    if (degrees >= 0 ? moved < degrees : moved > degrees) return std::nullopt;
    return format("pan angle moved from %d to %d degrees", *start, angles->c);
  };
}

StepCheck pan_holds(int reports) {
  return [reports, last = 0, same = 0](const ClientMessage& message) mutable -> std::optional<std::string> {
    const auto* angles = as<AnglesMessage>(message);
    if (angles == nullptr) return std::nullopt;
    same = same > 0 && angles->c == last ? same + 1 : 1;
    last = angles->c;
    if (same < reports) return std::nullopt;
    return format("pan angle holds at %d degrees (%d reports)", last, reports);
  };
}

StepCheck configuration_report() {
  return [](const ClientMessage& message) -> std::optional<std::string> {
    const auto* json = as<JsonMessage>(message);
    if (json == nullptr) return std::nullopt;
    // The report is the JSON object that names the app; a Wi-Fi scan result is not.
    cJSON* report = cJSON_Parse(json->text.c_str());
    std::optional<std::string> seen;
    if (cJSON_IsObject(report) && cJSON_IsString(cJSON_GetObjectItemCaseSensitive(report, "app")))
      seen = format("configuration report received (%d keys)", cJSON_GetArraySize(report));
    cJSON_Delete(report);
    return seen;
  };
}

std::vector<TourStep> demo_tour(const TourRig& rig) {
  TourStep connect{"register with camhub", {}, telemetry_connected(), kConnectLimitMs};
  std::vector<TourStep> steps = {
      connect,
      command_step("record start", recording_is(true)),
      command_step("iso 400", settings_show_iso(400)),
      command_step("shutter 500", settings_show_shutter("1/500")),
      {"gimbal pan right", {make_gimbal_speed(kSpeedMode, kPanRight, 0, 0)}, pan_moves(10)},
      {"gimbal stop", {make_gimbal_speed(kSpeedMode, 0, 0, 0)}, pan_holds(3)},
      command_step("configrequest", configuration_report()),
      command_step("record stop", recording_is(false)),
  };
  if (rig.stop_camera_stream) {
    // usblink ends by itself once the stream stops (status 2) and is started
    // again from outside; camhub sees the telemetry go and come back.
    steps.push_back({"camera stops streaming", {}, telemetry_disconnected(), kBridgeLimitMs, rig.stop_camera_stream});
    steps.push_back({"usblink started again", {}, telemetry_connected(), kBridgeLimitMs});
  }
  if (rig.move_sticks) {
    const auto sticks = [move = rig.move_sticks](std::string command) {
      return [move, command] { move(command); };
    };
    // The calibration walk-through from a fresh start: the receiver's first
    // frames start the calibration; both sticks over their whole travel (the
    // calibration keeps the lowest and highest value it sees: the pan must
    // go below its start and the tilt above), both then resting low, and both
    // centred for the three-second count.
    steps.push_back({"RC receiver found, calibrating", {}, rc_state_is(kRcCalibrating), kRcLimitMs, sticks("centre")});
    steps.push_back({"rc: both sticks up", {}, rc_sticks_show(1, 1, rig.sticks), kRcLimitMs, sticks("pan 1 tilt 1")});
    steps.push_back({"rc: both sticks down, resting low", {}, rc_state_is(kRcWaitingCentre), kRcLimitMs,
                     sticks("pan -1 tilt -1")});
    steps.push_back({"rc: sticks centred for 3 s", {}, rc_state_is(kRcActive), kRcCentreLimitMs, sticks("centre")});
    steps.push_back({"calibration saved", {}, file_has_size(rig.calibration_file, kCalibrationFileSize), kRcLimitMs});
    steps.push_back({"rc: pan stick right", {}, pan_moves(10), kRcLimitMs, sticks("pan 1")});
    steps.push_back({"rc: sticks centred", {}, pan_holds(3), kRcLimitMs, sticks("centre")});
  }
  return steps;
}

Tour::Tour(std::vector<TourStep> steps, uint32_t now, Print print) : steps_(std::move(steps)), print_(std::move(print)) {
  begin(now);
}

std::vector<std::vector<uint8_t>> Tour::take_frames() { return std::exchange(frames_, {}); }

void Tour::receive(const ClientMessage& message, uint32_t now) {
  if (finished()) return;
  if (auto seen = check_(message)) end_step(true, *seen, now);
}

void Tour::tick(uint32_t now) {
  if (finished()) return;
  const TourStep& step = steps_[current_];
  if (now - began_ms_ >= step.limit_ms) {
    end_step(false, format("NO EFFECT within %u ms", step.limit_ms), now);
  } else if (step.resend_ms != 0 && now - sent_ms_ >= step.resend_ms) {
    frames_ = step.frames;
    sent_ms_ = now;
  }
}

uint32_t Tour::until_limit(uint32_t now) const {
  if (finished()) return 0;
  const TourStep& step = steps_[current_];
  const uint32_t to_limit = now - began_ms_ >= step.limit_ms ? 0 : step.limit_ms - (now - began_ms_);
  if (step.resend_ms == 0) return to_limit;
  const uint32_t to_resend = now - sent_ms_ >= step.resend_ms ? 0 : step.resend_ms - (now - sent_ms_);
  return std::min(to_limit, to_resend);
}

void Tour::abandon() {
  if (finished()) return;
  print_("interrupted\n");
  for (; current_ < steps_.size(); ++current_) failed_.push_back(steps_[current_].action);
  frames_.clear();
}

int Tour::conclude() {
  const size_t done = steps_.size() - failed_.size();
  if (failed_.empty()) {
    print_(format("tour: all %zu steps took effect\n", steps_.size()));
    return 0;
  }
  std::string missing;
  for (const auto& action : failed_) missing += (missing.empty() ? "" : ", ") + action;
  print_(format("tour: %zu of %zu steps took effect; no effect: ", done, steps_.size()) + missing + "\n");
  return 1;
}

void Tour::begin(uint32_t now) {
  if (finished()) return;
  const TourStep& step = steps_[current_];
  began_ms_ = now;
  sent_ms_ = now;
  check_ = step.check;
  frames_ = step.frames;
  print_(step.action + " ... ");
  if (step.act) step.act();
}

void Tour::end_step(bool took_effect, const std::string& what, uint32_t now) {
  if (took_effect) {
    print_(format("%s (%u ms)\n", what.c_str(), now - began_ms_));
  } else {
    print_(what + "\n");
    failed_.push_back(steps_[current_].action);
  }
  ++current_;
  begin(now);
}
