#include "webview/browser_command.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* text;
  const char* json;  // the command camhub gets; nullptr when refused or a speed
};
constexpr Case kCommands[] = {
    {R"({"cmd":"record","param":"start"})", R"({"cmd":"record","param":"start"})"},
    // Re-encoded in a fixed order, blanks gone.
    {R"({ "value":"1", "name":"osd_enabled", "cmd":"updateparam" })",
     R"({"cmd":"updateparam","name":"osd_enabled","value":"1"})"},
    {R"({"cmd":"wb","param":"custom","value1":"5600"})", R"({"cmd":"wb","param":"custom","value1":"5600"})"},
    {R"({"cmd":"ssid","name":"a\"b"})", R"({"cmd":"ssid","name":"a\"b"})"},
    {R"({"cmd":"ssid","name":"a\\u0000b"})", R"({"cmd":"ssid","name":"a\\u0000b"})"},  // a backslash, then text
    {R"({"cmd":"ssid","name":"box\u0000;reboot"})", nullptr},  // would reach camhub cut at the NUL
    {R"({"cmd":"record\u0000","param":"start"})", nullptr},
    {R"({"cmd":"iso","param":400})", nullptr},           // camhub reads strings only
    {R"({"cmd":"iso","CMD":"reboot"})", nullptr},         // camhub would take CMD for cmd
    {R"({"cmd":"iso","extra":"x"})", nullptr},
    {R"({"cmd":"Record"})", nullptr},
    {R"({"cmd":""})", nullptr},
    {R"({"param":"start"})", nullptr},
    {R"(["cmd","record"])", nullptr},
    {R"({"cmd":"record")", nullptr},
    {"", nullptr},
};

TEST(BrowserCommand, CommandsAreCheckedAndReencoded) {
  for (const auto& c : kCommands) {
    const BrowserCommand parsed = parse_browser_command(c.text);
    if (c.json == nullptr) {
      EXPECT_TRUE(std::holds_alternative<Refusal>(parsed)) << c.text;
    } else {
      ASSERT_TRUE(std::holds_alternative<CamhubCommand>(parsed)) << c.text;
      EXPECT_EQ(std::get<CamhubCommand>(parsed).json, c.json);
    }
  }
}

TEST(BrowserCommand, CommandMustFitCamhubsMailbox) {
  const auto with_value = [](size_t length) {
    return R"({"cmd":"updateparam","name":"rxdecoder_map","value":")" + std::string(length, 'x') + "\"}";
  };
  // The mailbox holds 512 bytes with its NUL: 511 characters fit, 512 do not.
  const size_t fits = 511 - with_value(0).size();
  ASSERT_EQ(with_value(fits).size(), 511u);
  EXPECT_TRUE(std::holds_alternative<CamhubCommand>(parse_browser_command(with_value(fits))));
  EXPECT_TRUE(std::holds_alternative<Refusal>(parse_browser_command(with_value(fits + 1))));
  EXPECT_TRUE(std::holds_alternative<Refusal>(parse_browser_command(with_value(5000))));
}

TEST(BrowserCommand, SpeedsAreClampedToFullSpeed) {
  struct SpeedCase {
    const char* text;
    bool valid;
    int16_t pan, tilt, roll;
  };
  constexpr SpeedCase kSpeeds[] = {
      {R"({"speed":[2000,-1000,0]})", true, 2000, -1000, 0},
      {R"({"speed":[99999,-99999,1.6]})", true, 4000, -4000, 2},
      {R"({"speed":[0,0,0]})", true, 0, 0, 0},
      {R"({"speed":[1,2]})", false},
      {R"({"speed":["1",2,3]})", false},
      {R"({"speed":[1,2,3],"cmd":"shot"})", false},
      {R"({"speed":{}})", false},
  };
  for (const auto& c : kSpeeds) {
    const BrowserCommand parsed = parse_browser_command(c.text);
    if (!c.valid) {
      EXPECT_TRUE(std::holds_alternative<Refusal>(parsed)) << c.text;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<GimbalSpeed>(parsed)) << c.text;
    const auto& speed = std::get<GimbalSpeed>(parsed);
    EXPECT_EQ(speed.pan, c.pan) << c.text;
    EXPECT_EQ(speed.tilt, c.tilt) << c.text;
    EXPECT_EQ(speed.roll, c.roll) << c.text;
  }
}

}  // namespace
