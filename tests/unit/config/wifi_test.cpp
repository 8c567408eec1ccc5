/*
 * Checks the Wi-Fi helpers. scan_wifi runs one iwlist command through a recording shell and takes
 * the quoted ESSID names from its output. wlanscan_reply packs names into a size-bounded JSON
 * reply, and list_interfaces reports the machine's interfaces as JSON objects. The shell runs
 * nothing: each case sets the output for the exact command string, then checks that only that
 * string was run.
 */
#include "camhub/config/wifi.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "tests/support/recording_shell.h"
#include "tests/support/strict_json.h"

namespace {

// A name is the text between the first quote after ESSID: and the last quote on its line, so
// ESSID:"a,"b" gives a,"b and a lone opening quote gives an empty name; empty names and repeats
// are kept in order, and an empty listing gives no names.
TEST(WifiScan, ReadsNamesFromIwlist) {
  const struct {
    const char* what;
    std::string listing;
    std::vector<std::string> names;
  } cases[] = {
      {"two networks",
       "wlan0     Scan completed :\n"
       "          Cell 01 - Address: 00:11:22:33:44:55\n"
       "                    ESSID:\"Home\"\n"
       "                    Quality=70/70  Signal level=-40 dBm\n"
       "          Cell 02 - Address: 00:11:22:33:44:66\n"
       "                    ESSID:\"Office\"\n",
       {"Home", "Office"}},
      {"no network in range", "wlan0     No scan results\n", {}},
      {"iwlist missing", "", {}},
      {"hidden and short names", "ESSID:\"\"\nESSID:\"\nESSID:\"A\"\nESSID:\"Home\"\n", {"", "", "A", "Home"}},
      {"duplicates and odd bytes", "ESSID:\"Caf\\xC3\\xA9\"\nESSID:\"a,\"b\"\nESSID:\"Caf\\xC3\\xA9\"\n",
       {"Caf\\xC3\\xA9", "a,\"b", "Caf\\xC3\\xA9"}},
  };
  for (const auto& c : cases) {
    RecordingShell shell;
    shell.output["iwlist wlan0 scan 2>/dev/null"] = c.listing;
    EXPECT_EQ(scan_wifi(shell, "wlan0"), c.names) << c.what;
    EXPECT_EQ(shell.commands, std::vector<std::string>{"iwlist wlan0 scan 2>/dev/null"}) << c.what;
  }
}

TEST(WifiScan, ReplyIsValidJsonAndBounded) {
  EXPECT_EQ(wlanscan_reply("2", {"Home", "Office"}), R"({"cmd":"wlanscan","param":"2","value":"Home,Office"})");
  EXPECT_EQ(wlanscan_reply("2", {}), R"({"cmd":"wlanscan","param":"2","value":""})");

  // 3000 names of 30 characters do not fit: the reply ends after the last
  // name that does, still valid JSON.
  std::vector<std::string> names;
  // Each name is 30 characters (quote, six letters, backslash, tab, six digits, fifteen n), and
  // its quote, backslash and tab all need escaping in the JSON.
  for (int i = 0; i < 3000; ++i) names.push_back("\"quoted\\\t" + std::to_string(100000 + i) + std::string(15, 'n'));
  const std::string reply = wlanscan_reply("1\"}", names);
  EXPECT_TRUE(is_strict_json(reply));
  EXPECT_LT(reply.size(), kScanReplySize);
  EXPECT_GT(reply.size(), kScanReplySize - 100);
  cJSON* parsed = cJSON_Parse(reply.c_str());
  ASSERT_NE(parsed, nullptr);
  EXPECT_STREQ(cJSON_GetObjectItem(parsed, "param")->valuestring, "1\"}");
  std::string list = cJSON_GetObjectItem(parsed, "value")->valuestring;
  cJSON_Delete(parsed);
  std::string expected;
  for (const std::string& name : names) {
    // The expected list is the longest run of whole names, joined by commas, that is no longer
    // than the parsed list, so a name cut part-way would fail the comparison.
    std::string longer = expected.empty() ? name : expected + "," + name;
    if (longer.size() > list.size()) break;
    expected = longer;
  }
  EXPECT_EQ(list, expected);
}

// The machine's own interfaces: only what holds everywhere is checked here.
TEST(InterfaceList, LeavesOutLoopbackAndStaysBounded) {
  // The objects come without brackets, so brackets are added to check and parse the list as a JSON
  // array.
  const std::string list = list_interfaces();
  EXPECT_LT(list.size(), kInterfaceListSize);
  EXPECT_EQ(list.find("\"name\":\"lo\""), std::string::npos) << list;
  EXPECT_TRUE(is_strict_json("[" + list + "]")) << list;
  cJSON* parsed = cJSON_Parse(("[" + list + "]").c_str());
  ASSERT_NE(parsed, nullptr) << list;
  cJSON* entry = nullptr;
  cJSON_ArrayForEach(entry, parsed) {
    EXPECT_TRUE(cJSON_IsString(cJSON_GetObjectItem(entry, "name")));
    EXPECT_TRUE(cJSON_IsString(cJSON_GetObjectItem(entry, "addr")));
  }
  cJSON_Delete(parsed);
}

}  // namespace
