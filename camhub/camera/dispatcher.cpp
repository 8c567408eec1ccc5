#include "camhub/camera/dispatcher.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "common/shared_field.h"
#include "common/text.h"
#include "common/log.h"

namespace {

// The viewer protocol's relative moves: +-4000 is full speed.
constexpr double kMoveScale = 0.00025;
constexpr uint32_t kExposurePauseMs = 100;

struct IsoText {
  const char* text;
  int32_t iso;
};
constexpr IsoText kIsoTexts[] = {
    {"auto", 0},    {"100", 100},   {"200", 200},   {"400", 400},
    {"800", 800},   {"1600", 1600}, {"3200", 3200}, {"6400", 6400},
};

struct ResolutionText {
  const char* text;
  int32_t width;
  int32_t height;
  int32_t rate;
};
constexpr ResolutionText kResolutionTexts[] = {
    {"4096x2160@25", 4096, 2160, 25}, {"4096x2160@24", 4096, 2160, 24}, {"3840x2160@60", 3840, 2160, 60},
    {"3840x2160@30", 3840, 2160, 30}, {"3840x2160@25", 3840, 2160, 25}, {"3840x2160@24", 3840, 2160, 24},
    {"2704x1520@30", 2704, 1520, 30}, {"2704x1520@25", 2704, 1520, 25}, {"2704x1520@24", 2704, 1520, 24},
    {"1920x1080@60", 1920, 1080, 60}, {"1920x1080@50", 1920, 1080, 50}, {"1920x1080@48", 1920, 1080, 48},
    {"1920x1080@30", 1920, 1080, 30}, {"1920x1080@25", 1920, 1080, 25}, {"1920x1080@24", 1920, 1080, 24},
    {"1280x720@60", 1280, 720, 60},   {"1280x720@50", 1280, 720, 50},   {"1280x720@48", 1280, 720, 48},
    {"1280x720@30", 1280, 720, 30},   {"1280x720@25", 1280, 720, 25},   {"1280x720@24", 1280, 720, 24},
    {"1920x1080@120", 1920, 1080, 120},
};

// The band -229 ... -131 degrees, as one unsigned comparison with 16-bit wrap.
bool gimbal_angle_in_band(int16_t angle) { return static_cast<uint16_t>(angle + 229) <= 98; }

// A member's text, or nullptr when it is missing or not a string. Names are
// matched without regard to case.
const char* member_text(const cJSON* object, const char* name) {
  const cJSON* item = cJSON_GetObjectItem(object, name);
  return cJSON_IsString(item) ? item->valuestring : nullptr;
}

double read_double(const char* text) { return std::strtod(text ? text : "", nullptr); }
int32_t read_int(const char* text) { return parse_int32(text ? text : ""); }
float read_float(const char* text) { return static_cast<float>(read_double(text)); }

struct JsonDeleter {
  void operator()(cJSON* json) const { cJSON_Delete(json); }
};

}  // namespace

CameraDispatcher::CameraDispatcher(CameraCommands& commands, GimbalSpeedState& gimbal, StatusBlock& status,
                                   SleepAction sleep)
    : commands_(commands), gimbal_(gimbal), status_(status), sleep_(std::move(sleep)) {}

void CameraDispatcher::dispatch_camera_command(const char* json_text) {
  const std::unique_ptr<cJSON, JsonDeleter> json(cJSON_Parse(json_text));
  if (!json) return;
  const char* cmd_text = member_text(json.get(), "cmd");
  const char* param_text = member_text(json.get(), "param");
  const std::string_view cmd = cmd_text ? cmd_text : "";
  const char* p = param_text ? param_text : "";
  const std::string_view param = p;
  const char* value1 = member_text(json.get(), "value1");
  const char* value2 = member_text(json.get(), "value2");
  const char* value3 = member_text(json.get(), "value3");
  const char* value4 = member_text(json.get(), "value4");
  const char* value1_text = value1 ? value1 : "";

  if (cmd == "camera" && param == "mode") {
    if (std::string_view(value1_text) == "video") commands_.camera_set_mode(1);
    if (std::string_view(value1_text) == "photo") commands_.camera_set_mode(0);
  }

  if (cmd == "horizont" && param == "calibrate") commands_.gimbal_calibrate();

  if (cmd == "exposure") {
    if (param == "point") {
      commands_.camera_ae_lock(0);
      sleep_(kExposurePauseMs);
      commands_.camera_exposure_point(read_int(value1) & 0xFF);
      sleep_(kExposurePauseMs);
      commands_.camera_ae_lock(1);
    }
    if (param == "center") {
      commands_.camera_ae_lock(0);
      sleep_(kExposurePauseMs);
      commands_.camera_exposure_center();
    }
    if (param == "auto") {
      if (std::string_view(value1_text) == "lock") commands_.camera_ae_lock(1);
      if (std::string_view(value1_text) == "unlock") commands_.camera_ae_lock(0);
    }
  }

  if (cmd == "focus") {
    if (param == "type") commands_.camera_set_focus_type(value1_text);
    if (param == "point") commands_.camera_set_focus_point(read_float(value1), read_float(value2));
  }

  if (cmd == "position") {
    if (param == "move") return;
    if (param == "moverel") {
      if (value1 == nullptr || value2 == nullptr) return;
      gimbal_.gimbal_request_speed(read_int(value1) * kMoveScale, read_int(value2) * -kMoveScale,
                                   value3 ? read_int(value3) * kMoveScale : 0.0);
      return;
    }
    if (param == "speed") {
      if (value1 == nullptr || value2 == nullptr || value3 == nullptr) return;
      gimbal_.gimbal_request_speed(read_int(value1), read_int(value2), read_int(value3));
      return;
    }
    if (param == "normal") {
      log_err("Set position normal\n");
      if (gimbal_angle_in_band(load_field(status_.gimbal_angle_c))) {
        commands_.gimbal_next_position();
      } else {
        commands_.gimbal_center();
      }
    }
    if (param == "selfie") {
      log_err("Set position selfie\n");
      if (gimbal_angle_in_band(load_field(status_.gimbal_angle_c))) {
        commands_.gimbal_center();
      } else {
        commands_.gimbal_next_position();
      }
    }
  }

  if (cmd == "gimbal") {
    if (param == "mode") commands_.gimbal_set_mode(value1_text);
    if (param == "follow") commands_.gimbal_set_follow_speed(value1_text);
  }

  if (cmd == "tracking") {
    if (param == "start") {
      if (value1 == nullptr || value2 == nullptr || value3 == nullptr || value4 == nullptr) return;
      commands_.camera_tracking_start(read_float(value1), read_float(value2), read_float(value3),
                                      read_float(value4));
    }
    if (param == "stop") commands_.camera_tracking_stop();
  }

  if (cmd == "color") commands_.camera_set_color(p);
  if (cmd == "wb") commands_.camera_set_wb(p, value1);
  if (cmd == "shot") commands_.camera_shot();
  if (cmd == "shotmode") commands_.camera_set_shot_mode(p);

  if (cmd == "record") {
    if (param == "start") commands_.camera_record(1);
    if (param == "stop") commands_.camera_record(0);
  }

  if (cmd == "hystogram") commands_.camera_histogram(read_int(p));
  if (cmd == "video_mode") commands_.camera_set_video_mode(p);
  if (cmd == "shutter") commands_.camera_set_shutter(p);
  if (cmd == "aperture") commands_.camera_set_aperture(static_cast<double>(read_float(p)));

  if (cmd == "iso") {
    for (const IsoText& row : kIsoTexts) {
      if (param == row.text) commands_.camera_set_iso(row.iso);
    }
  }

  if (cmd == "ev") commands_.camera_set_ev(read_double(p));

  if (cmd == "video_resolution") {
    for (const ResolutionText& row : kResolutionTexts) {
      if (param == row.text) commands_.camera_set_video_resolution(row.width, row.height, row.rate);
    }
  }

  if (cmd == "video_aspect") commands_.camera_set_aspect(p);
  if (cmd == "antiflicker") commands_.camera_set_antiflicker(p);
  if (cmd == "formatmicrosd") commands_.camera_format_sd();
  if (cmd == "resetcamera") commands_.camera_reset();

  if (cmd == "orientation") {
    if (param == "lock") {
      commands_.set_orientation_lock(1);
      store_field(status_.orientation_locked, 1);
    }
    if (param == "unlock") {
      commands_.set_orientation_lock(0);
      store_field(status_.orientation_locked, 0);
    }
  }

  // Colour is the one command that goes out twice for one text.
  if (cmd == "color") commands_.camera_set_color(p);
}
