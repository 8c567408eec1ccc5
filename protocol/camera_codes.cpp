/*
 * Answers lookups over the constant tables of camera_codes.h. Each find_* function scans its table
 * from the start through find_row and returns the first row that matches, or nullptr. Lookups by
 * code go through by_code, which matches only the row's code field. Lookups by text compare
 * contents, not pointers, and a null text matches no row. shutter_text is separate: it formats a
 * report's 24-bit shutter code into a fixed buffer that it returns by value.
 */
#include "protocol/camera_codes.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

// Linear search that returns the first match. If two rows share a key, only the earlier one is
// ever found.
template <class Row, size_t N, class Match>
const Row* find_row(const Row (&table)[N], Match match) {
  const Row* row = std::find_if(std::begin(table), std::end(table), match);
  return row == std::end(table) ? nullptr : row;
}

template <class Row, size_t N>
const Row* by_code(const Row (&table)[N], uint8_t code) {
  return find_row(table, [code](const Row& row) { return row.code == code; });
}

// A null text never matches. The row side is never null, because every name in the tables passed
// here is a literal.
bool same_text(const char* text, const char* name) { return text != nullptr && std::string_view(text) == name; }

}  // namespace

const IsoCode* find_settable_iso(int32_t iso) {
  return find_row(kIsoCodes, [iso](const IsoCode& row) { return row.settable && row.iso == iso; });
}
const IsoCode* find_iso_code(uint8_t code) { return by_code(kIsoCodes, code); }
// Relies on the settable rows running together up to the table's end. In kIsoCodes the first
// settable row is ISO 100, so the span holds the 7 rows from 100 to 6400.
std::span<const IsoCode> settable_isos() {
  const IsoCode* first = find_row(kIsoCodes, [](const IsoCode& row) { return row.settable; });
  return {first, std::end(kIsoCodes)};
}

// Compares doubles exactly, so only the literal's own double matches. 0.3 finds code 17, but 1.0 /
// 3 finds nothing.
const EvCode* find_ev(double ev) {
  return find_row(kEvCodes, [ev](const EvCode& row) { return row.ev == ev; });
}
const EvCode* find_ev_code(uint8_t code) { return by_code(kEvCodes, code); }

const ColourCode* find_colour(const char* name) {
  return find_row(kColourCodes, [name](const ColourCode& row) { return same_text(name, row.name); });
}
const ColourCode* find_colour_code(uint8_t code) { return by_code(kColourCodes, code); }

const ResolutionCode* find_resolution(int32_t width, int32_t height) {
  return find_row(kResolutionCodes,
                  [=](const ResolutionCode& row) { return row.width == width && row.height == height; });
}
const ResolutionCode* find_resolution_code(uint8_t code) { return by_code(kResolutionCodes, code); }

const FrameRateCode* find_frame_rate(int32_t frames_per_second) {
  return find_row(kFrameRateCodes,
                  [=](const FrameRateCode& row) { return row.frames_per_second == frames_per_second; });
}
const FrameRateCode* find_frame_rate_code(uint8_t code) { return by_code(kFrameRateCodes, code); }

const WhiteBalanceCode* find_white_balance_preset(const char* name) {
  // The preset_value test excludes "unknown" and "custom", whose value is 0, even when the name
  // matches.
  return find_row(kWhiteBalanceCodes,
                  [name](const WhiteBalanceCode& row) { return row.preset_value != 0 && same_text(name, row.name); });
}
const WhiteBalanceCode* find_white_balance_code(uint8_t code) { return by_code(kWhiteBalanceCodes, code); }

const ExposureModeCode* find_exposure_mode(const char* command_name) {
  return find_row(kExposureModeCodes,
                  [command_name](const ExposureModeCode& row) { return same_text(command_name, row.command_name); });
}
const ExposureModeCode* find_exposure_mode_code(uint8_t code) { return by_code(kExposureModeCodes, code); }

const PhotoFormatCode* find_photo_format(const char* command_name) {
  return find_row(kPhotoFormatCodes,
                  [command_name](const PhotoFormatCode& row) { return same_text(command_name, row.command_name); });
}
const PhotoFormatCode* find_photo_format_code(uint8_t code) { return by_code(kPhotoFormatCodes, code); }

const CameraModeCode* find_camera_mode_code(uint8_t code) { return by_code(kCameraModeCodes, code); }
const CameraModeCode* find_settable_camera_mode(std::string_view name) {
  return find_row(kCameraModeCodes, [name](const CameraModeCode& row) { return row.settable && name == row.name; });
}

const VideoModeText* find_video_mode_text(std::string_view text) {
  return find_row(kVideoModeTexts, [text](const VideoModeText& row) { return text == row.text; });
}

// Only the low 24 bits are read. For example, 0x000002 gives 2", 0x050001 gives 1.5", and 0x009F40
// gives lo 64 and mid 159, so n = 64 + 31 * 256 and the text is 1/8000.
ShutterText shutter_text(uint32_t code, ShutterFractionEnd end) {
  const unsigned lo = code & 0xFF;
  const unsigned mid = (code >> 8) & 0xFF;
  const unsigned hi = (code >> 16) & 0xFF;
  const char* blank = end == ShutterFractionEnd::kBlank ? " " : "";
  // Zero-initialised, so a code that no branch takes, such as a middle byte of 1 to 127, returns
  // the empty text.
  ShutterText shutter{};
  char* text = shutter.text;
  const size_t size = sizeof shutter.text;
  if (mid == 0 && hi == 0) {
    std::snprintf(text, size, "%u\"", lo);
  } else if (mid == 0) {
    std::snprintf(text, size, "%u.%u\"", lo, hi);
  } else if (mid & 0x80) {
    // mid - 128 runs from 0 to 127, so n is at most 255 + 127 * 256 = 32767.
    const unsigned n = lo + (mid - 128) * 256;
    if (hi == 0)
      std::snprintf(text, size, "1/%u%s", n, blank);
    else
      std::snprintf(text, size, "1/%u.%u%s", n, hi, blank);
  }
  return shutter;
}
