/*
 * Turns one parsed JSON command into calls on the camera builders, the gimbal speed state, the
 * tracking restore and the status block. dispatch_camera_command packs these and the command into
 * a Call and walks kCommandRows, running the handler of each row that fits. Handlers read members
 * as text, convert them with the read_ helpers and check required members for nullptr before
 * sending anything.
 */
#include "camhub/camera/dispatcher.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "protocol/camera_codes.h"
#include "common/shared_field.h"
#include "common/text.h"
#include "common/log.h"

namespace {

// The viewer protocol's relative moves: +-4000 is full speed.
constexpr double kMoveScale = 0.00025;
// The pause between the AE lock packets and the exposure packet; exposure_point takes it twice,
// exposure_center once.
constexpr uint32_t kExposurePauseMs = 100;

// The band -229 ... -131 degrees, as one unsigned comparison with 16-bit wrap.
bool gimbal_angle_in_band(int16_t angle) { return static_cast<uint16_t>(angle + 229) <= 98; }

// A missing member (nullptr) is read as empty text, which strtod turns into 0.0; trailing
// non-numeric characters are ignored, so "2.5x" gives 2.5.
double read_double(const char* text) { return std::strtod(text ? text : "", nullptr); }
int32_t read_int(const char* text) { return parse_int32(text ? text : ""); }
float read_float(const char* text) { return static_cast<float>(read_double(text)); }

// What one row of the command table has to hand: the builders, the gimbal, the
// status block, the tracking restore, the pause, and the command's members.
struct Call {
  CameraCommands& commands;
  GimbalSpeedState& gimbal;
  StatusBlock& status;
  TrackingRestore& tracking_restore;
  const SleepAction& sleep;
  // All members are references, valid only for the one dispatch_camera_command call that builds
  // the Call.
  const JsonCommand& json;

  // Handlers treat a nullptr result as an absent member and send nothing when a member they need
  // is absent.
  const char* value(const char* name) const { return json.member(name); }
  std::string_view text(const char* name) const { return json.member_or_empty(name); }
  // "param" as the builders take it: "" when missing.
  const char* param() const { return json.param().data(); }
};

// Unlocks AE, waits, sends the point, waits, then locks AE again, for 200 ms of pause in all. Only
// the low byte of value1 is sent, so "300" goes out as 44.
void exposure_point(const Call& c) {
  c.commands.camera_ae_lock(0);
  c.sleep(kExposurePauseMs);
  c.commands.camera_exposure_point(read_int(c.value("value1")) & 0xFF);
  c.sleep(kExposurePauseMs);
  c.commands.camera_ae_lock(1);
}

// Unlike exposure_point, no lock packet follows the centre exposure.
void exposure_center(const Call& c) {
  c.commands.camera_ae_lock(0);
  c.sleep(kExposurePauseMs);
  c.commands.camera_exposure_center();
}

void move_relative(const Call& c) {
  const char* pan = c.value("value1");
  const char* tilt = c.value("value2");
  const char* dutch = c.value("value3");
  // Pan and tilt are required; a missing dutch is sent as 0.0. Example: value1 "4000" and value2
  // "-2000" give pan 1.0 and tilt 0.5, since tilt is negated.
  if (pan == nullptr || tilt == nullptr) return;
  c.gimbal.gimbal_request_speed(read_int(pan) * kMoveScale, read_int(tilt) * -kMoveScale,
                                dutch ? read_int(dutch) * kMoveScale : 0.0);
}

void move_at_speed(const Call& c) {
  const char* pan = c.value("value1");
  const char* tilt = c.value("value2");
  const char* dutch = c.value("value3");
  if (pan == nullptr || tilt == nullptr || dutch == nullptr) return;
  // All three are required and passed as whole numbers without the 0.00025 scale, so "1" already
  // means speed 1.0.
  c.gimbal.gimbal_request_speed(read_int(pan), read_int(tilt), read_int(dutch));
}

// "normal" faces the gimbal forward and "selfie" back; which of the two
// position commands does that depends on where the gimbal points now.
void face(const Call& c, bool selfie) {
  log_err(selfie ? "Set position selfie\n" : "Set position normal\n");
  // The band test adds 229 and compares as unsigned 16-bit: -229 gives 0 and -131 gives 98 (in the
  // band), while -130 gives 99 and -230 wraps to 65535 (outside). Traced: "normal" with the angle
  // in the band, or "selfie" with it outside, sends next_position; the other two cases send
  // center.
  if (gimbal_angle_in_band(load_field(c.status.gimbal_angle_c)) != selfie) {
    c.commands.gimbal_next_position();
  } else {
    c.commands.gimbal_center();
  }
}

void start_tracking(const Call& c) {
  const char* x = c.value("value1");
  const char* y = c.value("value2");
  const char* width = c.value("value3");
  const char* height = c.value("value4");
  if (x == nullptr || y == nullptr || width == nullptr || height == nullptr) return;
  // All four members must be present; the restore learns of the user start before the start packet
  // goes out.
  c.tracking_restore.user_started();
  c.commands.camera_tracking_start(read_float(x), read_float(y), read_float(width), read_float(height));
}

// "auto" or the decimal text of an ISO the camera takes.
void set_iso(const Call& c) {
  const std::string_view text = c.json.param();
  // The auto text sends ISO 0 and skips the table.
  if (text == kIsoAuto) {
    c.commands.camera_set_iso(0);
    return;
  }
  for (const IsoCode& row : settable_isos()) {
    // Only exact decimal text matches, so "0400" or " 400" sends nothing; the loop does not stop
    // at a match, so every row with that ISO sends its own packet.
    if (text == std::to_string(row.iso)) c.commands.camera_set_iso(row.iso);
  }
}

void set_video_resolution(const Call& c) {
  // A text that is not in the video mode table sends nothing.
  if (const VideoModeText* mode = find_video_mode_text(c.json.param()))
    c.commands.camera_set_video_resolution(mode->width, mode->height, mode->frames_per_second);
}

void lock_orientation(const Call& c, int32_t locked) {
  c.commands.set_orientation_lock(locked);
  // GimbalSpeedState::motion_pass reads this stored flag to keep sending pan 1 while the gimbal is
  // still.
  store_field(c.status.orientation_locked, locked);
}

// The command table: every row whose cmd matches (and whose param matches,
// where the row names one) runs, in table order.
struct CommandRow {
  const char* cmd;
  const char* param;  // nullptr: any param
  void (*run)(const Call&);
};

// A command that matches no row does nothing; rows with a nullptr param pass the param text on to
// the builder unchecked.
constexpr CommandRow kCommandRows[] = {
    {"camera", "mode",
     [](const Call& c) {
       // A mode text the lookup does not find sends nothing.
       if (const CameraModeCode* mode = find_settable_camera_mode(c.text("value1")))
         c.commands.camera_set_mode(mode->code);
     }},
    {"horizont", "calibrate", [](const Call& c) { c.commands.gimbal_calibrate(); }},
    {"exposure", "point", exposure_point},
    {"exposure", "center", exposure_center},
    {"exposure", "auto",
     [](const Call& c) {
       // Any other value1 sends nothing.
       if (c.text("value1") == "lock") c.commands.camera_ae_lock(1);
       if (c.text("value1") == "unlock") c.commands.camera_ae_lock(0);
     }},
    {"focus", "type", [](const Call& c) { c.commands.camera_set_focus_type(c.text("value1").data()); }},
    {"focus", "point",
     [](const Call& c) {
       // Missing coordinates are read as 0.0.
       c.commands.camera_set_focus_point(read_float(c.value("value1")), read_float(c.value("value2")));
     }},
    // "position" "move" is accepted and does nothing.
    {"position", "moverel", move_relative},
    {"position", "speed", move_at_speed},
    {"position", "normal", [](const Call& c) { face(c, false); }},
    {"position", "selfie", [](const Call& c) { face(c, true); }},
    {"gimbal", "mode", [](const Call& c) { c.commands.gimbal_set_mode(c.text("value1").data()); }},
    {"gimbal", "follow", [](const Call& c) { c.commands.gimbal_set_follow_speed(c.text("value1").data()); }},
    {"tracking", "start", start_tracking},
    {"tracking", "stop",
     [](const Call& c) {
       // The restore learns of the user stop before the stop packet goes out.
       c.tracking_restore.user_stopped();
       c.commands.camera_tracking_stop();
     }},
    {"color", nullptr, [](const Call& c) { c.commands.camera_set_color(c.param()); }},
    {"wb", nullptr, [](const Call& c) { c.commands.camera_set_wb(c.param(), c.value("value1")); }},
    {"shot", nullptr, [](const Call& c) { c.commands.camera_shot(); }},
    {"shotmode", nullptr, [](const Call& c) { c.commands.camera_set_shot_mode(c.param()); }},
    {"record", "start", [](const Call& c) { c.commands.camera_record(1); }},
    {"record", "stop", [](const Call& c) { c.commands.camera_record(0); }},
    {"hystogram", nullptr, [](const Call& c) { c.commands.camera_histogram(read_int(c.param())); }},
    {"video_mode", nullptr, [](const Call& c) { c.commands.camera_set_video_mode(c.param()); }},
    {"shutter", nullptr, [](const Call& c) { c.commands.camera_set_shutter(c.param()); }},
    {"aperture", nullptr,
     [](const Call& c) { c.commands.camera_set_aperture(static_cast<double>(read_float(c.param()))); }},
    {"iso", nullptr, set_iso},
    {"ev", nullptr, [](const Call& c) { c.commands.camera_set_ev(read_double(c.param())); }},
    {"video_resolution", nullptr, set_video_resolution},
    {"video_aspect", nullptr, [](const Call& c) { c.commands.camera_set_aspect(c.param()); }},
    {"antiflicker", nullptr, [](const Call& c) { c.commands.camera_set_antiflicker(c.param()); }},
    {"formatmicrosd", nullptr, [](const Call& c) { c.commands.camera_format_sd(); }},
    {"resetcamera", nullptr, [](const Call& c) { c.commands.camera_reset(); }},
    {"orientation", "lock", [](const Call& c) { lock_orientation(c, 1); }},
    {"orientation", "unlock", [](const Call& c) { lock_orientation(c, 0); }},
    // The camera is sent its colour twice for one command.
    {"color", nullptr, [](const Call& c) { c.commands.camera_set_color(c.param()); }},
};

}  // namespace

CameraDispatcher::CameraDispatcher(CameraCommands& commands, GimbalSpeedState& gimbal, StatusBlock& status,
                                   TrackingRestore& tracking_restore, SleepAction sleep)
    : commands_(commands),
      gimbal_(gimbal),
      status_(status),
      tracking_restore_(tracking_restore),
      sleep_(std::move(sleep)) {}

void CameraDispatcher::dispatch_camera_command(const JsonCommand& json) {
  // Text that did not parse as JSON sends nothing.
  if (!json.parsed()) return;
  // One Call serves every matching row of this command.
  const Call call{commands_, gimbal_, status_, tracking_restore_, sleep_, json};
  for (const CommandRow& row : kCommandRows) {
    if (json.cmd() != row.cmd) continue;
    // A row whose param is nullptr matches any param, including none.
    if (row.param != nullptr && json.param() != row.param) continue;
    row.run(call);
  }
}
