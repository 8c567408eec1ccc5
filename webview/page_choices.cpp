/*
 * Builds the choices object in one pass over the protocol tables: add_camera_choices fills the
 * menu lists, add_settings the settings map and transcode sizes, and page_choices_json prints the
 * tree compactly and frees both the tree and the printed text.
 */
#include "webview/page_choices.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include "protocol/camera_codes.h"
#include "protocol/setting_keys.h"

namespace {

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

cJSON* add_list(cJSON* root, const char* name) { return cJSON_AddArrayToObject(root, name); }
void add_text(cJSON* list, const char* text) { cJSON_AddItemToArray(list, cJSON_CreateString(text)); }

// The EV command reads its value as a decimal number; the report writes one
// decimal, as here.
std::string ev_text(double ev) {
  // Example: 1.0 becomes "1.0"; a value needing more than seven characters would be cut short by
  // snprintf.
  char text[8];
  std::snprintf(text, sizeof text, "%.1f", ev);
  return text;
}

// Video modes in a menu's order: larger pictures first, faster rates first.
std::vector<const VideoModeText*> video_modes_largest_first() {
  std::vector<const VideoModeText*> modes;
  for (const VideoModeText& mode : kVideoModeTexts) modes.push_back(&mode);
  // Stable, so modes equal in width, height and rate keep table order; a 3840-wide mode comes
  // before a 1920-wide one whatever their rates.
  std::stable_sort(modes.begin(), modes.end(), [](const VideoModeText* a, const VideoModeText* b) {
    if (a->width != b->width) return a->width > b->width;
    if (a->height != b->height) return a->height > b->height;
    return a->frames_per_second > b->frames_per_second;
  });
  return modes;
}

void add_camera_choices(cJSON* root) {
  cJSON* iso = add_list(root, "iso");
  // The auto entry goes first, then each settable ISO as a plain number.
  add_text(iso, std::string(kIsoAuto).c_str());
  for (const IsoCode& row : settable_isos()) add_text(iso, std::to_string(row.iso).c_str());

  cJSON* shutter = add_list(root, "shutter");
  for (const char* text : kShutterTexts) add_text(shutter, text);

  cJSON* ev = add_list(root, "ev");
  // Walks kEvCodes from its last row back to its first, so the list comes out in the reverse of
  // table order.
  for (auto row = std::rbegin(kEvCodes); row != std::rend(kEvCodes); ++row) add_text(ev, ev_text(row->ev).c_str());

  cJSON* wb = add_list(root, "wb");
  for (const WhiteBalanceCode& row : kWhiteBalanceCodes) {
    // Only rows with a non-zero preset_value are offered, plus the custom row even without one.
    if (row.preset_value != 0 || row.code == kWhiteBalanceCustom) add_text(wb, row.name);
  }

  cJSON* exposure = add_list(root, "exposure");
  for (const ExposureModeCode& row : kExposureModeCodes) {
    cJSON* mode = cJSON_CreateObject();
    cJSON_AddStringToObject(mode, "command", row.command_name);
    cJSON_AddStringToObject(mode, "report", row.report_name);
    cJSON_AddItemToArray(exposure, mode);
  }

  cJSON* camera_mode = add_list(root, "camera_mode");
  for (const CameraModeCode& row : kCameraModeCodes) {
    // Rows not marked settable stay off the menu.
    if (row.settable) add_text(camera_mode, row.name);
  }

  cJSON* resolution = add_list(root, "resolution");
  for (const VideoModeText* mode : video_modes_largest_first()) add_text(resolution, mode->text);

  cJSON* names = add_list(root, "resolution_names");
  for (const ResolutionCode& row : kResolutionCodes) {
    cJSON* name = cJSON_CreateObject();
    cJSON_AddStringToObject(name, "report", row.name);
    // Each report name is paired with its size as width x height: 1920 and 1080 give "1920x1080".
    cJSON_AddStringToObject(name, "size", (std::to_string(row.width) + "x" + std::to_string(row.height)).c_str());
    cJSON_AddItemToArray(names, name);
  }
}

void add_settings(cJSON* root) {
  cJSON* settings = add_list(root, "settings");
  for (const SettingKeys& keys : kSettingKeys) {
    // Rows with no command have nothing to send and are left out of the map.
    if (keys.command == nullptr) continue;
    cJSON* setting = cJSON_CreateObject();
    cJSON_AddStringToObject(setting, "key", keys.report_key);
    cJSON_AddStringToObject(setting, "command", keys.command);
    cJSON_AddBoolToObject(setting, "on_off", keys.value == SettingValue::kOnOff);
    cJSON_AddItemToArray(settings, setting);
  }
  cJSON* sizes = add_list(root, "transcode_sizes");
  for (const TranscodeSize& size : kTranscodeSizes) add_text(sizes, size.text);
}

}  // namespace

std::string page_choices_json() {
  Json root(cJSON_CreateObject(), &cJSON_Delete);
  cJSON_AddStringToObject(root.get(), "t", "choices");
  add_camera_choices(root.get());
  add_settings(root.get());
  std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(root.get()), &cJSON_free);
  // A failed print yields an empty string, where the printer in state_json falls back to "{}".
  return text ? std::string(text.get()) : std::string();
}
