/*
 * command_json turns a typed line into the JSON command. The first word is cmd, the next is param,
 * and further words become value1 and on. Double quotes group words. updateparam and rc name their
 * words name, value and value2, and wlan puts its third word in value. A line that already starts
 * with { goes out as typed, and a blank line gives an empty string.
 */
#include "tools/command_text.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandText, WordsBecomeTheCommandObject) {
  struct Case {
    const char* line;
    const char* json;
  };
  const Case cases[] = {
      {"record start", R"({"cmd":"record","param":"start"})"},
      {"  iso   400 ", R"({"cmd":"iso","param":"400"})"},
      {"configrequest", R"({"cmd":"configrequest"})"},
      {"tracking start 0.5 0.5 0.1 0.2",
       R"({"cmd":"tracking","param":"start","value1":"0.5","value2":"0.5","value3":"0.1","value4":"0.2"})"},
      {R"(color "black white")", R"({"cmd":"color","param":"black white"})"},
      {"updateparam rxdecoder_mode pwm sbus",
       R"({"cmd":"updateparam","name":"rxdecoder_mode","value":"pwm","value2":"sbus"})"},
      {"rc showchannels 1", R"({"cmd":"rc","name":"showchannels","value":"1"})"},
      {"wlan scan 2", R"({"cmd":"wlan","param":"scan","value":"2"})"},
      {R"(say "a\b"c)", R"({"cmd":"say","param":"a\\b","value1":"c"})"},
      {R"( {"cmd":"shot"} )", R"({"cmd":"shot"})"},  // raw JSON goes out as typed
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(command_json(c.line), c.json) << c.line;
}

}  // namespace
