/*
 * Builds one ConfigRecord with known values. It starts from a zero-filled record, so every field
 * not set here is zero or empty text. The values include a negative dutch speed and an empty slot
 * in the input map ("pan,tilt,,zoom"), so a parser or report that drops either of them shows in
 * the tests.
 */
#include "tests/support/config_samples.h"

#include "common/text.h"

ConfigRecord known_config_record() {
  ConfigRecord r{};
  r.hdmi_enabled = 1;
  r.video_transcode_enabled = 1;
  r.video_bitrate = 2000000;
  r.video_width = 1280;
  r.video_height = 720;
  r.video_hflip = 1;
  r.rc_input_enabled = 1;
  copy_text(r.rc_input_mode, "ppm");
  copy_text(r.rc2_input_mode, "sbus");
  copy_text(r.rc_input_map, "pan,tilt,,zoom");
  r.rc_input_speed_pan = 50;
  r.rc_input_speed_tilt = 60;
  r.rc_input_speed_dutch = -70;
  r.rc_input_inverse_pan = 1;
  r.rc_input_inverse_dutch = 1;
  r.rc_input_exp = 1;
  copy_text(r.ap_iface, "wlan0");
  copy_text(r.ap_ssid, "Pocket AP");
  copy_text(r.ap_psk, "secret 123");
  r.ap_mode = 5;
  copy_text(r.ap_country, "US");
  r.ap_channel = 36;
  copy_text(r.wifi_ssid, "Home");
  copy_text(r.wifi_psk, "homepass");
  copy_text(r.camera_iface, "wifi0");
  copy_text(r.camera_ssid, "OSMO-1234");
  copy_text(r.camera_psk, "12345678");
  r.osd_enabled = 1;
  r.osd_border_width = 10;
  r.osd_border_height = 20;
  r.osd_top_offset = 30;
  r.osd_bottom_offset = 40;
  r.internal_camera_enabled = 1;
  return r;
}
