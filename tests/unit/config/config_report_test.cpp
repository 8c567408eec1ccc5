#include "camhub/config/config_report.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "common/text.h"

namespace {

TEST(ConfigReport, GoldenText) {
  ConfigRecord r{};
  r.video_bitrate = 2000000;
  r.video_width = 1280;
  r.video_height = 720;
  r.video_transcode_enabled = 1;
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
  r.hdmi_enabled = 1;
  r.osd_border_width = 10;
  r.osd_border_height = 20;
  r.osd_top_offset = 30;
  r.osd_bottom_offset = 40;
  r.osd_enabled = 1;
  r.internal_camera_enabled = 1;
  copy_text(r.ap_iface, "wlan0");
  copy_text(r.ap_ssid, "Pocket AP");
  copy_text(r.ap_psk, "secret 123");
  r.ap_mode = 5;
  r.ap_channel = 36;
  copy_text(r.ap_country, "US");
  copy_text(r.wifi_ssid, "Home");
  copy_text(r.wifi_psk, "homepass");
  copy_text(r.camera_iface, "wifi0");
  copy_text(r.camera_ssid, "OSMO-1234");
  copy_text(r.camera_psk, "12345678");
  copy_text(r.version, "0.3.7");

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
  for (const auto& c : cases) EXPECT_EQ(interface_number(c.iface), c.number) << c.iface;
}

// Texts that would end a JSON string early or hold raw control characters
// come back unchanged when the report is parsed.
TEST(ConfigReport, StaysValidJsonWhateverTheTextsHold) {
  ConfigRecord r{};
  const char* ssid = "Cafe \"Free\" \\ WiFi\",\"ap_mode\":9}";
  const char* psk = "tab\there\r\nbell\x07 del\x7f";
  copy_text(r.ap_ssid, ssid);
  copy_text(r.camera_psk, psk);
  copy_text(r.rc_input_map, "pan,\"tilt\"");
  r.ap_mode = 2;

  cJSON* report = cJSON_Parse(config_report(r, "").c_str());
  ASSERT_NE(report, nullptr);
  EXPECT_STREQ(cJSON_GetObjectItem(report, "ap_ssid")->valuestring, ssid);
  EXPECT_STREQ(cJSON_GetObjectItem(report, "cam_psk")->valuestring, psk);
  EXPECT_STREQ(cJSON_GetObjectItem(report, "rxdecoder_map")->valuestring, "pan,\"tilt\"");
  EXPECT_EQ(cJSON_GetObjectItem(report, "ap_mode")->valueint, 2);
  EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(report, "ifaces")), 0);
  cJSON_Delete(report);
}

}  // namespace
