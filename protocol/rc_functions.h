// The functions an RC channel can drive, by the names used in rc_input_map and
// the codes stored in the status block's channel-function table. rxdecoder
// publishes each function's position; camhub acts on them.
//
// The gimbal's third axis is "dutch" everywhere, from this table to the
// settings (rc_input_speed_dutch) and the speed messages: it is the name that
// users already write in their settings file and the report sends back, so
// the code takes it rather than "roll".
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/status_block.h"

enum RcFunction : uint8_t {
  kRcPan = 0,
  kRcTilt = 1,
  kRcRecord = 2,
  kRcRecordShot = 3,
  kRcMenu = 4,  // rxdecoder derives the RC switch from it, which suspends gimbal control
  kRcEv = 5,
  kRcZoom = 6,
  kRcFocus = 7,  // rxdecoder stamps the RC activity time when it moves
  kRcDutch = 8,
  kRcFocusPan = 9,
  kRcFocusTilt = 10,
  kRcDigitalZoom = 11,
  kRcDigitalZoom2 = 12,
  kRcIso = 13,
  kRcShutter = 14,
  kRcAperture = 15,
  kRcVideoMode = 16,
  kRcCustomFocusAssistant = 17,
  kRcCenter = 18,
  kRcIntCamera = 19,
  kRcOsd = 20,
  kRcOrientLock = 21,
};

// Indexed by code.
inline constexpr std::array<std::string_view, 22> kRcFunctionNames = {
    "pan",          "tilt",          "record", "record-shot", "menu",    "ev",
    "zoom",         "focus",         "dutch",  "focus-pan",   "focus-tilt",
    "digital-zoom", "digital-zoom2", "iso",    "shutter",     "aperture", "videomode",
    "custom-focus-assistant",        "center", "intcamera",   "osd",     "orient-lock",
};

// The code of a function name, matched exactly (case and blanks count), or
// kNoRcFunction when the name is not a function.
constexpr uint8_t rc_function_code(std::string_view name) {
  for (size_t code = 0; code < kRcFunctionNames.size(); ++code) {
    if (kRcFunctionNames[code] == name) return static_cast<uint8_t>(code);
  }
  return kNoRcFunction;
}

// The name of a function code, or the empty text for a code that names none.
constexpr std::string_view rc_function_name(uint8_t code) {
  return code < kRcFunctionNames.size() ? kRcFunctionNames[code] : std::string_view{};
}
