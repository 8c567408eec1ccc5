/*
 * Checks parse_browser_command, which turns one text message from the page into one alternative of
 * BrowserCommand: a CamhubCommand holding JSON re-encoded for camhub, a GimbalSpeed, a
 * StudioRequest holding studio's own text command, or a Refusal. Each test runs a table of inputs
 * through the parser, checks which alternative comes back, and then compares its payload with the
 * expected one. A nullptr in a table marks an input that must be refused. Another test pins the
 * byte limit a camhub command must fit.
 */
#include "webview/browser_command.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One table row. The expected JSON is compared as a whole string, so it fixes the member order and
// the absence of blanks, not just the values.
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
      // ASSERT rather than EXPECT, because std::get on the next line throws bad_variant_access if
      // the parser returned another alternative.
      ASSERT_TRUE(std::holds_alternative<CamhubCommand>(parsed)) << c.text;
      EXPECT_EQ(std::get<CamhubCommand>(parsed).json, c.json);
    }
  }
}

TEST(BrowserCommand, CommandMustFitCamhubsMailbox) {
  // The members are already in the re-encoded order (cmd, name, value) with no blanks, so the size
  // of this text equals the size of the command camhub would receive.
  const auto with_value = [](size_t length) {
    return R"({"cmd":"updateparam","name":"rxdecoder_map","value":")" + std::string(length, 'x') + "\"}";
  };
  // The mailbox holds 512 bytes with its NUL: 511 characters fit, 512 do not.
  const size_t fits = 511 - with_value(0).size();
  // fits is 511 minus the fixed part, so this text is exactly 511 bytes. The ASSERT guards that
  // arithmetic before the boundary is tested.
  ASSERT_EQ(with_value(fits).size(), 511u);
  EXPECT_TRUE(std::holds_alternative<CamhubCommand>(parse_browser_command(with_value(fits))));
  // One more character makes 512 bytes, which with the NUL needs 513, so the command is refused
  // instead of being cut.
  EXPECT_TRUE(std::holds_alternative<Refusal>(parse_browser_command(with_value(fits + 1))));
  EXPECT_TRUE(std::holds_alternative<Refusal>(parse_browser_command(with_value(5000))));
}

// A speed must be an array of exactly three numbers and nothing else in the object. Each axis is
// limited to the range -4000 to 4000.
TEST(BrowserCommand, SpeedsAreClampedToFullSpeed) {
  struct SpeedCase {
    const char* text;
    bool valid;
    int16_t pan, tilt, roll;
  };
  // 99999 and -99999 become 4000 and -4000. 1.6 becomes 2, so fractions are not cut toward zero. A
  // string element, two elements, an object, or an extra cmd member are each refused.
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
      // A refused case has no GimbalSpeed to read, so it skips the comparisons below.
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<GimbalSpeed>(parsed)) << c.text;
    const auto& speed = std::get<GimbalSpeed>(parsed);
    EXPECT_EQ(speed.pan, c.pan) << c.text;
    EXPECT_EQ(speed.tilt, c.tilt) << c.text;
    EXPECT_EQ(speed.roll, c.roll) << c.text;
  }
}

// What the page may ask of studio, re-written as studio's own text command;
// anything else about studio is refused, so studio never sees the browser's text.
TEST(BrowserCommand, StudioCommandsAreCheckedAndRewritten) {
  struct StudioCase {
    const char* text;
    const char* command;  // nullptr when refused
  };
  // Member order does not matter. A preset number must be an integer from 0 to 127, not a string.
  // The stream url must be rtmp or rtmps with no blank or newline, so a newline cannot smuggle in
  // a second command. An empty url gives "stream url" with no trailing text. A url on start, a
  // repeated action, or a cmd member is refused.
  constexpr StudioCase kStudio[] = {
      {R"({"studio":"status"})", "status"},
      {R"({"studio":"preset","action":"set","number":3})", "preset set 3"},
      {R"({"number":127,"action":"recall","studio":"preset"})", "preset recall 127"},
      {R"({"studio":"preset","action":"reset","number":0})", "preset reset 0"},
      {R"({"studio":"stream","action":"start"})", "stream start"},
      {R"({"studio":"stream","action":"stop"})", "stream stop"},
      {R"({"studio":"stream","action":"url","url":"rtmps://live.example.com/app/key"})",
       "stream url rtmps://live.example.com/app/key"},
      {R"({"studio":"stream","action":"url","url":""})", "stream url"},
      {R"({"studio":"preset","action":"set","number":128})", nullptr},
      {R"({"studio":"preset","action":"set","number":-1})", nullptr},
      {R"({"studio":"preset","action":"set","number":2.5})", nullptr},
      {R"({"studio":"preset","action":"set","number":"3"})", nullptr},
      {R"({"studio":"preset","action":"set"})", nullptr},
      {R"({"studio":"preset","action":"move","number":3})", nullptr},
      {R"({"studio":"preset","action":"set","action":"reset","number":3})", nullptr},
      {R"({"studio":"status","cmd":"shot"})", nullptr},
      {R"({"studio":"stream","action":"start","url":"rtmp://x/a/k"})", nullptr},
      {R"({"studio":"stream","action":"url","url":"rtmp://host/app/key\nstream start"})", nullptr},
      {R"({"studio":"stream","action":"url","url":"http://host/app/key"})", nullptr},
      {R"({"studio":"stream","action":"url","url":"rtmp://host/app/a key"})", nullptr},
      {R"({"studio":"stream","action":"url"})", nullptr},
      {R"({"studio":"reboot"})", nullptr},
      {R"({"studio":3})", nullptr},
  };
  for (const auto& c : kStudio) {
    const BrowserCommand parsed = parse_browser_command(c.text);
    if (c.command == nullptr) {
      EXPECT_TRUE(std::holds_alternative<Refusal>(parsed)) << c.text;
    } else {
      ASSERT_TRUE(std::holds_alternative<StudioRequest>(parsed)) << c.text;
      // The text is compared exactly, so the single spaces between words are part of what studio
      // is sent.
      EXPECT_EQ(std::get<StudioRequest>(parsed).text, c.command) << c.text;
    }
  }
}

}  // namespace
