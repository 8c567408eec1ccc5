#include "camhub/config/config_report.h"

#include "common/json_text.h"
#include "camhub/config/wifi.h"
#include "common/shared_field.h"
#include "common/text.h"

namespace {

// Appends "key":number, then a comma.
void add_number(std::string& out, const char* key, int value) {
  out += '"';
  out += key;
  out += "\":";
  out += std::to_string(value);
  out += ',';
}

// Appends "key":"text", then a comma.
void add_text(std::string& out, const char* key, std::string_view text) {
  out += '"';
  out += key;
  out += "\":\"";
  append_json_text(out, text);
  out += "\",";
}

// Every text of the report is a record field or the interface list; escaped,
// a byte takes at most 6 ("\u001f"). The keys and numbers take under 1024.
constexpr size_t kLongestReport =
    6 * (sizeof(ConfigRecord::rc_input_mode) + sizeof(ConfigRecord::rc2_input_mode) +
         sizeof(ConfigRecord::rc_input_map) + sizeof(ConfigRecord::ap_ssid) + sizeof(ConfigRecord::ap_psk) +
         sizeof(ConfigRecord::ap_country) + sizeof(ConfigRecord::wifi_ssid) + sizeof(ConfigRecord::wifi_psk) +
         sizeof(ConfigRecord::camera_ssid) + sizeof(ConfigRecord::camera_psk) + sizeof(ConfigRecord::version)) +
    kInterfaceListSize + 1024;
static_assert(kLongestReport < kConfigReportSize);

}  // namespace

int interface_number(std::string_view iface) {
  if (iface == "wlan0") return 2;
  if (iface == "wifi0") return 1;
  return 0;
}

std::string config_report(const ConfigRecord& r, std::string_view interfaces) {
  std::string out = "{\"app\":\"pocket\",";
  add_number(out, "vbitrate", load_field(r.video_bitrate));
  add_number(out, "vw", load_field(r.video_width));
  add_number(out, "vh", load_field(r.video_height));
  add_number(out, "vte", load_field(r.video_transcode_enabled));
  add_number(out, "v_dis", load_field(r.disable_video_stream));
  add_number(out, "v_hf", load_field(r.video_hflip));
  add_number(out, "v_vf", load_field(r.video_vflip));
  add_number(out, "rxdecoder_en", load_field(r.rc_input_enabled));
  add_text(out, "rxdecoder_mode", field_text(r.rc_input_mode));
  add_text(out, "rxdecoder2_mode", field_text(r.rc2_input_mode));
  add_text(out, "rxdecoder_map", field_text(r.rc_input_map));
  add_number(out, "rxdecoder_pan", load_field(r.rc_input_speed_pan));
  add_number(out, "rxdecoder_tilt", load_field(r.rc_input_speed_tilt));
  add_number(out, "rxdecoder_dutch", load_field(r.rc_input_speed_dutch));
  add_number(out, "rxdecoder_paninv", load_field(r.rc_input_inverse_pan));
  add_number(out, "rxdecoder_tiltinv", load_field(r.rc_input_inverse_tilt));
  add_number(out, "rxdecoder_dutchinv", load_field(r.rc_input_inverse_dutch));
  add_number(out, "rxdecoder_exp", load_field(r.rc_input_exp));
  add_number(out, "rxdecoder_abs", load_field(r.rc_input_abs));
  add_number(out, "hdmistate", load_field(r.hdmi_enabled));
  add_number(out, "osdbrdw", load_field(r.osd_border_width));
  add_number(out, "osdbrdh", load_field(r.osd_border_height));
  add_number(out, "osdtof", load_field(r.osd_top_offset));
  add_number(out, "osdbof", load_field(r.osd_bottom_offset));
  add_number(out, "osd_en", load_field(r.osd_enabled));
  add_number(out, "ic_en", load_field(r.internal_camera_enabled));
  add_number(out, "ic_fs", load_field(r.internal_camera_fullscreen));
  // The interface numbers go out as one-digit strings.
  add_text(out, "ap_iface", std::to_string(interface_number(field_text(r.ap_iface))));
  add_text(out, "ap_ssid", field_text(r.ap_ssid));
  add_text(out, "ap_psk", field_text(r.ap_psk));
  add_number(out, "ap_mode", load_field(r.ap_mode));
  add_number(out, "ap_channel", load_field(r.ap_channel));
  add_text(out, "ap_country", field_text(r.ap_country));
  add_text(out, "lan_iface", std::to_string(interface_number(field_text(r.wifi_iface))));
  add_text(out, "lan_ssid", field_text(r.wifi_ssid));
  add_text(out, "lan_psk", field_text(r.wifi_psk));
  add_text(out, "cam_iface", std::to_string(interface_number(field_text(r.camera_iface))));
  add_text(out, "cam_ssid", field_text(r.camera_ssid));
  add_text(out, "cam_psk", field_text(r.camera_psk));
  add_text(out, "version", field_text(r.version));
  out += "\"ifaces\":[";
  out += interfaces;
  out += "]}";
  return out;
}
