/*
 * Tests the parser for the studio's text control commands, the stream URL check and masking, and
 * the JSON replies. parse_control_command returns a variant with one alternative per command,
 * including a refusal. describe turns each alternative into a short string so a table of inputs
 * can be compared as text. Status and error replies must pass is_strict_json.
 */
#include "studio/control_command.h"

#include <gtest/gtest.h>

#include "tests/support/strict_json.h"

namespace {

// Inherits every lambda's call operator so std::visit picks the one taking the held type.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

// Each variant alternative needs a lambda here, or the visit does not compile.
std::string describe(const ControlCommand& command) {
  return std::visit(Overloaded{
                        [](const StatusRequest&) -> std::string { return "status"; },
                        [](const PresetCommand& p) -> std::string {
                          // Any action other than kSet and kRecall prints as "reset".
                          const char* action = p.action == PresetCommand::Action::kSet      ? "set"
                                               : p.action == PresetCommand::Action::kRecall ? "recall"
                                                                                            : "reset";
                          return std::string("preset ") + action + " " + std::to_string(p.number);
                        },
                        [](const StreamUrlCommand& u) { return "url " + u.url; },
                        [](const StreamStartCommand&) -> std::string { return "start"; },
                        [](const StreamStopCommand&) -> std::string { return "stop"; },
                        [](const ControlRefusal&) -> std::string { return "refused"; },
                    },
                    command);
}

TEST(ControlCommand, TextCommands) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Surrounding whitespace and a trailing newline are tolerated, and preset numbers run from 0 to
  // 127. Extra words, bad numbers and other URL schemes are refused, while a bare "stream url"
  // gives an empty URL.
  const Case cases[] = {
      {"status", "status"},
      {"status\n", "status"},
      {"preset set 0", "preset set 0"},
      {"preset recall 127", "preset recall 127"},
      {" preset  reset 5 ", "preset reset 5"},
      {"preset recall 128", "refused"},
      {"preset recall -1", "refused"},
      {"preset recall 3x", "refused"},
      {"preset recall", "refused"},
      {"preset jump 3", "refused"},
      {"stream url rtmp://a.rtmp.youtube.com/live2/abcd-efgh", "url rtmp://a.rtmp.youtube.com/live2/abcd-efgh"},
      {"stream url", "url "},
      {"stream url http://example.com/x", "refused"},
      {"stream url rtmp://host/app/key\npreset_1=0 0", "refused"},  // would add a line to the settings file
      {"stream start", "start"},
      {"stream stop", "stop"},
      {"stream start now", "refused"},
      {"", "refused"},
      {"reboot", "refused"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(parse_control_command(c.text)), c.expected) << c.text;
}

TEST(ControlCommand, StreamUrls) {
  struct Case {
    const char* url;
    bool valid;
    const char* masked;
  };
  // Valid URLs need the rtmp or rtmps scheme, a host and no spaces. Masking replaces the last path
  // segment with *** and leaves a URL without a path unchanged.
  const Case cases[] = {
      {"rtmp://a.rtmp.youtube.com/live2/xxxx-yyyy", true, "rtmp://a.rtmp.youtube.com/live2/***"},
      {"rtmps://live-api-s.facebook.com:443/rtmp/FB-123", true, "rtmps://live-api-s.facebook.com:443/rtmp/***"},
      {"rtmp://127.0.0.1:1935/live/test", true, "rtmp://127.0.0.1:1935/live/***"},
      {"rtmp://host", true, "rtmp://host"},
      {"rtmp:///live/key", false, ""},
      {"rtmp://", false, ""},
      {"srt://host:9000", false, ""},
      {"rtmp://host/app/a key", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valid_stream_url(c.url), c.valid) << c.url;
    if (c.valid) {
      EXPECT_EQ(masked_stream_url(c.url), c.masked);
    }
  }
}

TEST(ControlCommand, StatusIsStrictJson) {
  StudioStatus status{2, "reconnecting", "Could not \"connect\"\n", "rtmp://host/app/***", {0, 5}, "reached",
                      GimbalAngles{-12.4, 5}};
  const std::string json = status_json(status);
  EXPECT_TRUE(is_strict_json(json)) << json;
  EXPECT_EQ(json,
            R"({"rtsp_players":2,"stream":{"state":"reconnecting","reason":"Could not \"connect\"\u000a",)"
            R"("target":"rtmp://host/app/***"},"presets":[0,5],"recall":"reached","pan":-12,"tilt":5})");
  status.angles.reset();
  EXPECT_TRUE(is_strict_json(status_json(status)));
  // A backslash in an error message must be escaped too.
  EXPECT_TRUE(is_strict_json(error_json("bad \\ input")));
}

}  // namespace
