// The box's settings as the viewer applications and the web page meet them:
// per setting its key in the settings file, its key in the JSON configuration
// report (the rows run in the report's order, after "app"), and the
// "updateparam" name that changes it alone with the kind of value that
// command takes. camhub's settings table takes these names from here by the
// file key; the web viewer builds its settings page from the same rows.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

enum class SettingValue {
  kNone,   // no command changes this setting alone
  kOnOff,  // "1" or "0": a switch
  kEntry,  // the value as written: an entry field
};

struct SettingKeys {
  const char* file_key;
  const char* report_key;
  const char* command;  // nullptr when no command changes it alone
  SettingValue value;
};

inline constexpr SettingKeys kSettingKeys[] = {
    {"video_bitrate", "vbitrate", "video_bitrate", SettingValue::kEntry},
    // Width and height change together, by "video_resolution" (kTranscodeSizes).
    {"video_width", "vw", nullptr, SettingValue::kNone},
    {"video_height", "vh", nullptr, SettingValue::kNone},
    {"video_transcode_enabled", "vte", "video_transcode_enabled", SettingValue::kOnOff},
    {"disable_video_stream", "v_dis", "disable_video_stream", SettingValue::kOnOff},
    {"video_hflip", "v_hf", "video_hflip", SettingValue::kOnOff},
    {"video_vflip", "v_vf", "video_vflip", SettingValue::kOnOff},
    {"rc_input_enabled", "rxdecoder_en", "rxdecoder_enabled", SettingValue::kOnOff},
    // The two modes change together, by "rxdecoder_mode".
    {"rc_input_mode", "rxdecoder_mode", nullptr, SettingValue::kNone},
    {"rc2_input_mode", "rxdecoder2_mode", nullptr, SettingValue::kNone},
    {"rc_input_map", "rxdecoder_map", "rxdecoder_map", SettingValue::kEntry},
    {"rc_input_speed_pan", "rxdecoder_pan", "rxdecoder_pan", SettingValue::kEntry},
    {"rc_input_speed_tilt", "rxdecoder_tilt", "rxdecoder_tilt", SettingValue::kEntry},
    {"rc_input_speed_dutch", "rxdecoder_dutch", "rxdecoder_dutch", SettingValue::kEntry},
    {"rc_input_inverse_pan", "rxdecoder_paninv", "rxdecoder_pan_inv", SettingValue::kOnOff},
    {"rc_input_inverse_tilt", "rxdecoder_tiltinv", "rxdecoder_tilt_inv", SettingValue::kOnOff},
    {"rc_input_inverse_dutch", "rxdecoder_dutchinv", "rxdecoder_dutch_inv", SettingValue::kOnOff},
    {"rc_input_exp", "rxdecoder_exp", "rxdecoder_exp", SettingValue::kOnOff},
    {"rc_input_abs", "rxdecoder_abs", "rxdecoder_abs", SettingValue::kOnOff},
    {"hdmi_enabled", "hdmistate", "hdmi_enabled", SettingValue::kOnOff},
    // Width and height also change together, by "osd_borders"; the two
    // offsets also by "osd_offset".
    {"osd_border_width", "osdbrdw", nullptr, SettingValue::kNone},
    {"osd_border_height", "osdbrdh", nullptr, SettingValue::kNone},
    {"osd_top_offset", "osdtof", "osd_top_offset", SettingValue::kEntry},
    {"osd_bottom_offset", "osdbof", "osd_bottom_offset", SettingValue::kEntry},
    {"osd_enabled", "osd_en", "osd_enabled", SettingValue::kOnOff},
    {"internal_camera_enabled", "ic_en", "internal_camera_enabled", SettingValue::kOnOff},
    {"internal_camera_fullscreen", "ic_fs", "internal_camera_fullscreen", SettingValue::kOnOff},
    // The Wi-Fi settings change together, by "wifi".
    {"ap_iface", "ap_iface", nullptr, SettingValue::kNone},
    {"ap_ssid", "ap_ssid", nullptr, SettingValue::kNone},
    {"ap_psk", "ap_psk", nullptr, SettingValue::kNone},
    {"ap_mode", "ap_mode", nullptr, SettingValue::kNone},
    {"ap_channel", "ap_channel", nullptr, SettingValue::kNone},
    {"ap_country", "ap_country", nullptr, SettingValue::kNone},
    {"wifi_iface", "lan_iface", nullptr, SettingValue::kNone},
    {"wifi_ssid", "lan_ssid", nullptr, SettingValue::kNone},
    {"wifi_psk", "lan_psk", nullptr, SettingValue::kNone},
    {"camera_iface", "cam_iface", nullptr, SettingValue::kNone},
    {"camera_ssid", "cam_ssid", nullptr, SettingValue::kNone},
    {"camera_psk", "cam_psk", nullptr, SettingValue::kNone},
};

// The index of a file key's row (its place in the report, from 0), or the
// row count when there is none. Usable at compile time, also in the
// sanitizer builds, where g++ does not take a pointer comparison as constant.
constexpr size_t setting_keys_index(std::string_view file_key) {
  size_t index = 0;
  while (index < std::size(kSettingKeys) && file_key != kSettingKeys[index].file_key) ++index;
  return index;
}

// The sizes that "updateparam" "video_resolution" sets for the transcoded
// video, as its value names them; any other text gives the last.
struct TranscodeSize {
  const char* text;
  int width;
  int height;
};
inline constexpr TranscodeSize kTranscodeSizes[] = {
    {"320x240", 320, 240},
    {"640x480", 640, 480},
    {"1280x720", 1280, 720},
};

constexpr const TranscodeSize& transcode_size(std::string_view text) {
  for (const TranscodeSize& size : kTranscodeSizes) {
    if (text == size.text) return size;
  }
  return kTranscodeSizes[std::size(kTranscodeSizes) - 1];
}
