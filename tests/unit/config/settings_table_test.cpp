#include "camhub/config/settings_table.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

// The page's settings map (report key -> "updateparam" name, on/off switch or
// entry field), as the web page has listed it by hand: the rows must give the
// same map.
TEST(SettingsTable, PageSettingsMapComesFromTheRows) {
  using Control = std::tuple<std::string, std::string, bool>;
  const std::vector<Control> expected = {
      {"vbitrate", "video_bitrate", false},
      {"vte", "video_transcode_enabled", true},
      {"v_dis", "disable_video_stream", true},
      {"v_hf", "video_hflip", true},
      {"v_vf", "video_vflip", true},
      {"rxdecoder_en", "rxdecoder_enabled", true},
      {"rxdecoder_map", "rxdecoder_map", false},
      {"rxdecoder_pan", "rxdecoder_pan", false},
      {"rxdecoder_tilt", "rxdecoder_tilt", false},
      {"rxdecoder_dutch", "rxdecoder_dutch", false},
      {"rxdecoder_paninv", "rxdecoder_pan_inv", true},
      {"rxdecoder_tiltinv", "rxdecoder_tilt_inv", true},
      {"rxdecoder_dutchinv", "rxdecoder_dutch_inv", true},
      {"rxdecoder_exp", "rxdecoder_exp", true},
      {"rxdecoder_abs", "rxdecoder_abs", true},
      {"hdmistate", "hdmi_enabled", true},
      {"osdtof", "osd_top_offset", false},
      {"osdbof", "osd_bottom_offset", false},
      {"osd_en", "osd_enabled", true},
      {"ic_en", "internal_camera_enabled", true},
      {"ic_fs", "internal_camera_fullscreen", true},
  };
  std::vector<Control> controls;
  for (const SettingControl& c : setting_controls())
    controls.emplace_back(std::string(c.report_key), std::string(c.command), c.on_off);
  EXPECT_EQ(controls, expected);
}

}  // namespace
