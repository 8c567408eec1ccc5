// What a browser may send over its WebSocket, checked before anything reaches
// camhub or studio. Three kinds of text frame:
//   {"cmd":"iso","param":"400"}              a JSON command for camhub's mailbox
//   {"speed":[pan,tilt,roll]}                 a gimbal speed, 4000 = full speed
//   {"studio":...}                            a command for studio's control port:
//     {"studio":"status"}
//     {"studio":"preset","action":"set|recall|reset","number":3}   (0-127)
//     {"studio":"stream","action":"start|stop"}
//     {"studio":"stream","action":"url","url":"rtmps://..."}      ("" clears it)
//   each re-written as studio's text command ("preset recall 3"), so studio
//   never sees the browser's own text; nothing else may be in the object.
// A command may hold only "cmd" and the members camhub reads (param, name,
// value, value1 ... value12), all strings; it is re-encoded from the parsed
// members, so camhub never sees the browser's own text, and it must fit the
// 512-byte mailbox. A text holding a NUL is refused, not cut. Everything else
// is refused with a reason for the log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

struct CamhubCommand {
  std::string json;
};
struct GimbalSpeed {
  int16_t pan, tilt, roll;
  bool moving() const { return pan != 0 || tilt != 0 || roll != 0; }
};
struct StudioRequest {
  std::string text;  // "preset recall 3"
};
struct Refusal {
  std::string reason;
};

using BrowserCommand = std::variant<CamhubCommand, GimbalSpeed, StudioRequest, Refusal>;

BrowserCommand parse_browser_command(std::string_view text);

// camhub's mailbox holds 512 bytes with the terminating NUL.
inline constexpr size_t kMaxCommandLength = 511;
inline constexpr int16_t kFullSpeed = 4000;
