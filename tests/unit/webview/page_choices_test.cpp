/*
 * Parses page_choices_json() with cJSON and checks the menus it offers against the protocol's
 * tables. Each camera value the page shows must be found by the same lookup camhub uses, in the
 * expected order, and the settings map must equal the rows the page once listed by hand. The
 * fixture holds the parsed root, and two helpers flatten a named array of strings or of objects
 * into vectors, so whole lists can be compared in one expectation.
 */
#include "webview/page_choices.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/camera_codes.h"
#include "protocol/setting_keys.h"

namespace {

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

class PageChoices : public ::testing::Test {
 protected:
  // Owns the parse result and frees it with cJSON_Delete. A failed parse leaves it null, which
  // each test checks first.
  Json root{cJSON_Parse(page_choices_json().c_str()), &cJSON_Delete};

  // Collects each element's string of the named array, in order. A missing name gives an empty
  // vector, since cJSON_ArrayForEach runs no iterations on null.
  std::vector<std::string> texts(const char* name) {
    std::vector<std::string> values;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), name)) values.push_back(item->valuestring);
    return values;
  }
  // For each object in the named array, gives one text per requested member: a string as it is,
  // true as "true", and anything else, missing or false included, as "false".
  std::vector<std::vector<std::string>> objects(const char* name, std::vector<const char*> members) {
    std::vector<std::vector<std::string>> values;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), name)) {
      std::vector<std::string> row;
      for (const char* member : members) {
        const cJSON* value = cJSON_GetObjectItemCaseSensitive(item, member);
        row.push_back(cJSON_IsString(value) ? value->valuestring : cJSON_IsTrue(value) ? "true" : "false");
      }
      values.push_back(row);
    }
    return values;
  }
};

// Every value a menu offers is one the camera's command takes: each is looked
// up the way camhub looks it up, and every row a command can select is there.
TEST_F(PageChoices, CameraMenusAreTheRowsTheCommandsTake) {
  ASSERT_TRUE(root);
  EXPECT_EQ(std::string(cJSON_GetObjectItemCaseSensitive(root.get(), "t")->valuestring), "choices");

  // "auto" first, then every settable ISO in table order as decimal text, for example 1600 becomes
  // "1600".
  std::vector<std::string> iso = {"auto"};
  for (const IsoCode& row : settable_isos()) iso.push_back(std::to_string(row.iso));
  EXPECT_EQ(texts("iso"), iso);
  EXPECT_EQ(texts("shutter"), std::vector<std::string>(std::begin(kShutterTexts), std::end(kShutterTexts)));

  const auto ev = texts("ev");
  ASSERT_EQ(ev.size(), std::size(kEvCodes));
  EXPECT_EQ(ev.front(), "3.0");
  EXPECT_EQ(ev.back(), "-3.0");
  // Each entry, from "3.0" down to "-3.0", is read back as a number and must match a row of the EV
  // table.
  for (const std::string& value : ev) EXPECT_NE(find_ev(std::stod(value)), nullptr) << value;

  EXPECT_EQ(texts("wb"), (std::vector<std::string>{"auto", "sunny", "cloudy", "incandescent", "neon", "custom"}));
  // "custom" has no preset row; the wb command takes its value separately.
  for (const std::string& value : texts("wb"))
    EXPECT_TRUE(value == "custom" || find_white_balance_preset(value.c_str()) != nullptr) << value;

  // Each row pairs the word the command takes with the letter the camera reports for the same
  // mode.
  EXPECT_EQ(objects("exposure", {"command", "report"}),
            (std::vector<std::vector<std::string>>{{"auto", "auto"}, {"shutter", "S"}, {"aperture", "A"}, {"manual", "M"}}));
  EXPECT_EQ(texts("camera_mode"), (std::vector<std::string>{"photo", "video"}));

  const auto resolution = texts("resolution");
  // One entry per video mode text, each of which must be found again by find_video_mode_text.
  EXPECT_EQ(resolution.size(), std::size(kVideoModeTexts));
  for (const std::string& value : resolution) EXPECT_NE(find_video_mode_text(value), nullptr) << value;
  EXPECT_EQ(resolution.front(), "4096x2160@25");
  EXPECT_EQ(resolution[9], "1920x1080@120");  // the fastest first among its size
  EXPECT_EQ(resolution.back(), "1280x720@24");

  // Maps each short name the camera reports to the size used in the resolution menu.
  EXPECT_EQ(objects("resolution_names", {"report", "size"}),
            (std::vector<std::vector<std::string>>{{"720p", "1280x720"},
                                                   {"1080p", "1920x1080"},
                                                   {"3.8K", "3840x2160"},
                                                   {"4K", "4096x2160"},
                                                   {"2.7K", "2704x1520"}}));
}

// The Settings tab's map (report key -> "updateparam" name, switch or entry
// field), as the page listed it by hand before: the rows must give the same.
TEST_F(PageChoices, SettingsMapIsTheSettingRows) {
  ASSERT_TRUE(root);
  // Each row is the report key, the updateparam name, and "true" for a switch or "false" for an
  // entry field.
  const std::vector<std::vector<std::string>> expected = {
      {"vbitrate", "video_bitrate", "false"},
      {"vte", "video_transcode_enabled", "true"},
      {"v_dis", "disable_video_stream", "true"},
      {"v_hf", "video_hflip", "true"},
      {"v_vf", "video_vflip", "true"},
      {"rxdecoder_en", "rxdecoder_enabled", "true"},
      {"rxdecoder_map", "rxdecoder_map", "false"},
      {"rxdecoder_pan", "rxdecoder_pan", "false"},
      {"rxdecoder_tilt", "rxdecoder_tilt", "false"},
      {"rxdecoder_dutch", "rxdecoder_dutch", "false"},
      {"rxdecoder_paninv", "rxdecoder_pan_inv", "true"},
      {"rxdecoder_tiltinv", "rxdecoder_tilt_inv", "true"},
      {"rxdecoder_dutchinv", "rxdecoder_dutch_inv", "true"},
      {"rxdecoder_exp", "rxdecoder_exp", "true"},
      {"rxdecoder_abs", "rxdecoder_abs", "true"},
      {"hdmistate", "hdmi_enabled", "true"},
      {"osdtof", "osd_top_offset", "false"},
      {"osdbof", "osd_bottom_offset", "false"},
      {"osd_en", "osd_enabled", "true"},
      {"ic_en", "internal_camera_enabled", "true"},
      {"ic_fs", "internal_camera_fullscreen", "true"},
  };
  EXPECT_EQ(objects("settings", {"key", "command", "on_off"}), expected);
  EXPECT_EQ(texts("transcode_sizes"), (std::vector<std::string>{"320x240", "640x480", "1280x720"}));
}

}  // namespace
