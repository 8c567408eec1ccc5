/*
 * Tests config_report, which builds a JSON object from a config record and places the given
 * interface JSON text in its "ifaces" array. The tests also cover interface_number and the strict
 * JSON check used to show that text fields are escaped.
 */
#include "camhub/config/config_report.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "common/text.h"
#include "tests/support/config_samples.h"
#include "tests/support/strict_json.h"

namespace {

TEST(ConfigReport, GoldenText) {
  ConfigRecord r = known_config_record();
  copy_text(r.version, "0.3.7");

  // The interface text given here becomes the only element of "ifaces".
  EXPECT_EQ(config_report(r, R"({"name":"wlan0","addr":"192.168.4.1"})"),
            R"({"app":"pocket","vbitrate":2000000,"vw":1280,"vh":720,"vte":1,"v_dis":0,"v_hf":1,"v_vf":0,)"
            R"("rxdecoder_en":1,"rxdecoder_mode":"ppm","rxdecoder2_mode":"sbus","rxdecoder_map":"pan,tilt,,zoom",)"
            R"("rxdecoder_pan":50,"rxdecoder_tilt":60,"rxdecoder_dutch":-70,"rxdecoder_paninv":1,)"
            R"("rxdecoder_tiltinv":0,"rxdecoder_dutchinv":1,"rxdecoder_exp":1,"rxdecoder_abs":0,"hdmistate":1,)"
            R"("osdbrdw":10,"osdbrdh":20,"osdtof":30,"osdbof":40,"osd_en":1,"ic_en":1,"ic_fs":0,)"
            R"("ap_iface":"2","ap_ssid":"Pocket AP","ap_psk":"secret 123","ap_mode":5,"ap_channel":36,)"
            R"("ap_country":"US","lan_iface":"0","lan_ssid":"Home","lan_psk":"homepass",)"
            R"("cam_iface":"1","cam_ssid":"OSMO-1234","cam_psk":"12345678","version":"0.3.7",)"
            R"("ifaces":[{"name":"wlan0","addr":"192.168.4.1"}]})");
}

TEST(ConfigReport, InterfaceNumbers) {
  const struct {
    const char* iface;
    int number;
  } cases[] = {{"wlan0", 2}, {"wifi0", 1}, {"", 0}, {"eth0", 0}, {"WLAN0", 0}, {"wlan01", 0}};
  // Only the exact names "wlan0" and "wifi0" have numbers, with no match by case or prefix.
  for (const auto& c : cases) EXPECT_EQ(interface_number(c.iface), c.number) << c.iface;
}

// Texts that would end a JSON string early or hold raw control characters
// come back unchanged when the report is parsed.
TEST(ConfigReport, StaysValidJsonWhateverTheTextsHold) {
  ConfigRecord r{};
  // This SSID tries to close its string and add "ap_mode":9; the parsed report must still give the
  // SSID back whole and ap_mode 2.
  const char* ssid = "Cafe \"Free\" \\ WiFi\",\"ap_mode\":9}";
  const char* psk = "tab\there\r\nbell\x07 del\x7f";
  copy_text(r.ap_ssid, ssid);
  copy_text(r.camera_psk, psk);
  copy_text(r.rc_input_map, "pan,\"tilt\"");
  r.ap_mode = 2;

  // An empty interface text must give an empty "ifaces" array.
  const std::string text = config_report(r, "");
  EXPECT_TRUE(is_strict_json(text)) << text;
  cJSON* report = cJSON_Parse(text.c_str());
  ASSERT_NE(report, nullptr);
  EXPECT_STREQ(cJSON_GetObjectItem(report, "ap_ssid")->valuestring, ssid);
  EXPECT_STREQ(cJSON_GetObjectItem(report, "cam_psk")->valuestring, psk);
  EXPECT_STREQ(cJSON_GetObjectItem(report, "rxdecoder_map")->valuestring, "pan,\"tilt\"");
  EXPECT_EQ(cJSON_GetObjectItem(report, "ap_mode")->valueint, 2);
  EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(report, "ifaces")), 0);
  cJSON_Delete(report);
}

// The check above is only as good as its strictness: cJSON takes all of these.
TEST(ConfigReport, StrictCheckRejectsWhatCjsonLetsThrough) {
  EXPECT_TRUE(is_strict_json(R"({"a":"b\n","c":[1,-2.5e3,true,null]})"));
  // These are rejected in turn for a raw tab, a raw newline, an unknown escape, a trailing comma
  // and text after the object.
  EXPECT_FALSE(is_strict_json("{\"a\":\"tab\there\"}"));
  EXPECT_FALSE(is_strict_json("{\"a\":\"line\nend\"}"));
  EXPECT_FALSE(is_strict_json(R"({"a":"\q"})"));
  EXPECT_FALSE(is_strict_json(R"({"a":1,})"));
  EXPECT_FALSE(is_strict_json(R"({"a":1} x)"));
}

}  // namespace
