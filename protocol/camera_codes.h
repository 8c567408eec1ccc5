// The camera's setting codes, one table per setting: the code that command
// packets carry and that reports return, with the texts and values the box
// uses for it. Commands look a code up by text or value, reports by code.
#pragma once

#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

// The exposure times the camera takes, slowest first. Times in seconds end in
// "s"; plain numbers N mean 1/N of a second.
inline constexpr const char* kShutterTexts[] = {
    "30s",  "25s",  "20s",  "15s",  "10s",  "9s",   "8s",   "7s",   "6s",   "5s",   "4s",   "3.2s",
    "3s",   "2.5s", "2s",   "1.6s", "1.3s", "1s",   "1.25", "1.67", "2",    "2.5",  "3",    "4",
    "5",    "6.25", "8",    "10",   "12.5", "15",   "20",   "25",   "30",   "40",   "50",   "60",
    "80",   "100",  "120",  "160",  "200",  "240",  "320",  "400",  "500",  "640",  "800",  "1000",
    "1250", "1600", "2000", "2500", "3200", "4000", "5000", "6400", "8000",
};
static_assert(std::size(kShutterTexts) == 57);

// The "iso" command's word for automatic ISO (sent as ISO 0); other values
// are the decimal texts of the settable ISOs.
inline constexpr std::string_view kIsoAuto = "auto";

struct IsoCode {
  uint8_t code;
  int32_t iso;
  bool settable;  // the camera reports ISO 25 and 50 but takes only 100 and up
};
inline constexpr IsoCode kIsoCodes[] = {
    {1, 25, false},  {2, 50, false},   {3, 100, true},   {4, 200, true},  {5, 400, true},
    {6, 800, true},  {7, 1600, true},  {8, 3200, true},  {9, 6400, true},
};

// Exposure compensation in thirds of a stop, -3.0 to +3.0 in code order.
// Values are compared for equality with the double nearest to each text.
struct EvCode {
  uint8_t code;
  double ev;
};
inline constexpr EvCode kEvCodes[] = {
    {7, -3.0}, {8, -2.7}, {9, -2.3}, {10, -2.0}, {11, -1.7}, {12, -1.3}, {13, -1.0},
    {14, -0.7}, {15, -0.3}, {16, 0.0}, {17, 0.3}, {18, 0.7}, {19, 1.0}, {20, 1.3},
    {21, 1.7}, {22, 2.0}, {23, 2.3}, {24, 2.7}, {25, 3.0},
};

struct ColourCode {
  uint8_t code;
  const char* name;
};
inline constexpr ColourCode kColourCodes[] = {
    {0x00, "none"},       {0x01, "art"},      {0x04, "black white"}, {0x05, "vivid"},
    {0x06, "d-cinelike"}, {0x07, "portrait"}, {0x0E, "beach"},       {0x10, "dream"},
    {0x12, "classic"},    {0x13, "nostalgia"}, {0x17, "d-log"},      {0x34, "d-clike"},
};

struct ResolutionCode {
  uint8_t code;
  const char* name;
  uint16_t width;
  uint16_t height;
};
inline constexpr ResolutionCode kResolutionCodes[] = {
    {4, "720p", 1280, 720}, {10, "1080p", 1920, 1080}, {16, "3.8K", 3840, 2160},
    {22, "4K", 4096, 2160}, {24, "2.7K", 2704, 1520},
};

struct FrameRateCode {
  uint8_t code;
  uint16_t frames_per_second;
};
inline constexpr FrameRateCode kFrameRateCodes[] = {
    {1, 24}, {2, 25}, {3, 30}, {4, 48}, {5, 50}, {6, 60}, {7, 120},
};

// A preset's second payload byte; 0 where no command selects the preset
// (custom goes by temperature).
struct WhiteBalanceCode {
  uint8_t code;
  const char* name;
  uint8_t preset_value;
};
inline constexpr WhiteBalanceCode kWhiteBalanceCodes[] = {
    {0x00, "auto", 0x44},         {0x01, "sunny", 0x30}, {0x02, "cloudy", 0x40}, {0x03, "unknown", 0x00},
    {0x04, "incandescent", 0x44}, {0x05, "neon", 0x19},  {0x06, "custom", 0x00},
};
inline constexpr uint8_t kWhiteBalanceCustom = 0x06;

// Commands name exposure modes in words, reports by their letter.
struct ExposureModeCode {
  uint8_t code;
  const char* command_name;
  const char* report_name;
};
inline constexpr ExposureModeCode kExposureModeCodes[] = {
    {1, "auto", "auto"}, {2, "shutter", "S"}, {3, "aperture", "A"}, {4, "manual", "M"},
};

struct PhotoFormatCode {
  uint8_t code;
  const char* command_name;
  const char* report_name;
};
inline constexpr PhotoFormatCode kPhotoFormatCodes[] = {
    {0, "raw", "RAW"}, {1, "jpg", "JPG"}, {2, "jpg+raw", "JPG+RAW"},
};

// The camera's modes, as the mode report and the "camera" "mode" command name
// them; the camera reports playback but takes no command for it.
struct CameraModeCode {
  uint8_t code;
  const char* name;
  bool settable;
};
inline constexpr CameraModeCode kCameraModeCodes[] = {
    {0, "photo", true}, {1, "video", true}, {7, "play", false},
};

// The video modes that the "video_resolution" command names, width x height @
// frames a second, in the order a menu offers them.
struct VideoModeText {
  const char* text;
  int32_t width;
  int32_t height;
  int32_t frames_per_second;
};
inline constexpr VideoModeText kVideoModeTexts[] = {
    {"4096x2160@25", 4096, 2160, 25}, {"4096x2160@24", 4096, 2160, 24}, {"3840x2160@60", 3840, 2160, 60},
    {"3840x2160@30", 3840, 2160, 30}, {"3840x2160@25", 3840, 2160, 25}, {"3840x2160@24", 3840, 2160, 24},
    {"2704x1520@30", 2704, 1520, 30}, {"2704x1520@25", 2704, 1520, 25}, {"2704x1520@24", 2704, 1520, 24},
    {"1920x1080@60", 1920, 1080, 60}, {"1920x1080@50", 1920, 1080, 50}, {"1920x1080@48", 1920, 1080, 48},
    {"1920x1080@30", 1920, 1080, 30}, {"1920x1080@25", 1920, 1080, 25}, {"1920x1080@24", 1920, 1080, 24},
    {"1280x720@60", 1280, 720, 60},   {"1280x720@50", 1280, 720, 50},   {"1280x720@48", 1280, 720, 48},
    {"1280x720@30", 1280, 720, 30},   {"1280x720@25", 1280, 720, 25},   {"1280x720@24", 1280, 720, 24},
    {"1920x1080@120", 1920, 1080, 120},
};

// Lookups by text or value give nullptr (or code 0) when there is no such row;
// lookups by code give the row or nullptr.
const IsoCode* find_settable_iso(int32_t iso);
const IsoCode* find_iso_code(uint8_t code);
// The settable ISO values, lowest first.
std::span<const IsoCode> settable_isos();

const EvCode* find_ev(double ev);
const EvCode* find_ev_code(uint8_t code);

const ColourCode* find_colour(const char* name);
const ColourCode* find_colour_code(uint8_t code);

const ResolutionCode* find_resolution(int32_t width, int32_t height);
const ResolutionCode* find_resolution_code(uint8_t code);

const FrameRateCode* find_frame_rate(int32_t frames_per_second);
const FrameRateCode* find_frame_rate_code(uint8_t code);

// Only presets that a command selects by name.
const WhiteBalanceCode* find_white_balance_preset(const char* name);
const WhiteBalanceCode* find_white_balance_code(uint8_t code);

const ExposureModeCode* find_exposure_mode(const char* command_name);
const ExposureModeCode* find_exposure_mode_code(uint8_t code);

const PhotoFormatCode* find_photo_format(const char* command_name);
const PhotoFormatCode* find_photo_format_code(uint8_t code);

const CameraModeCode* find_camera_mode_code(uint8_t code);
const CameraModeCode* find_settable_camera_mode(std::string_view name);

const VideoModeText* find_video_mode_text(std::string_view text);

// The exposure time of a 24-bit shutter code as reports carry it (low byte lo,
// middle byte mid, high byte hi): whole seconds (2"), seconds with a tenth
// (1.5"), or a fraction 1/n of a second with n = lo + (mid - 128) * 256
// (1/8000, 1/2.5). A middle byte of 1-127 has no text form: the empty text.
// The status block's field wants a blank after a fraction.
enum class ShutterFractionEnd { kNothing, kBlank };
struct ShutterText {
  char text[16];  // the longest, "1/32767.255 ", takes 13 with its NUL

  std::string_view view() const { return text; }
};
ShutterText shutter_text(uint32_t code, ShutterFractionEnd end = ShutterFractionEnd::kNothing);
