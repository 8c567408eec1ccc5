/*
 * Builds the camera's and gimbal's command packets and sends each one over the camera link. Each
 * command copies one of the constexpr templates below, writes its argument bytes into the copy's
 * payload and passes it to send(), which hands it to the link's finish_and_send. Text arguments
 * are looked up in small tables, here or in the camera codes. When a text matches nothing, the
 * command either sends nothing or sends a zero or default code, and which one happens differs from
 * command to command. Numbers are scaled and saturated before they are narrowed. Some commands
 * send two or three packets in a fixed order.
 */
#include "camhub/camera/commands.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "protocol/camera_codes.h"
#include "common/little_endian.h"
#include "camhub/numeric.h"
#include "common/text.h"
#include "common/log.h"

namespace {

// Templates: header, addressing and the fixed payload bytes of each command.
// Argument bytes are zero here and overwritten by the builders.
constexpr CameraPacket kGimbalSpeed = make_packet_template(gimbal_command(0x0C), {0, 0, 0, 0, 0, 0, 0x90});
// Shares its command code with kGimbalMode; only the payload bytes tell the packets apart.
constexpr CameraPacket kGimbalCenter = make_packet_template(gimbal_command(0x4C), {0xFE, 0x08});
constexpr CameraPacket kGimbalNextPosition = make_packet_template(gimbal_command(0x4C), {0xFE, 0x09});
constexpr CameraPacket kGimbalMode = make_packet_template(gimbal_command(0x4C), {0x00, 0x00});
constexpr CameraPacket kGimbalModeSetting = make_packet_template(gimbal_command(0x50), {0x00, 0x04, 0x01, 0x00});
constexpr CameraPacket kGimbalFollowSpeed = make_packet_template(gimbal_command(0x50), {0x00, 0x05, 0x01, 0x00});
constexpr CameraPacket kGimbalCalibrateBegin = make_packet_template(gimbal_command(0x07), {0x00});
// The only gimbal template here that uses the alternate sender and passes a third argument to
// gimbal_command.
constexpr CameraPacket kGimbalCalibrateRun = make_packet_template(
    gimbal_command(0x01, kSenderAlternate, 0x20), {0x00, 0x04, 0x00, 0x04, 0x00, 0x04, 0x80, 0x00});
constexpr CameraPacket kGimbalCalibrateEnd = make_packet_template(gimbal_command(0x08), {});

// The 21-byte payload keeps its first five bytes fixed; bytes 5 to 20 hold the four little-endian
// floats written by camera_tracking_start, at offsets 5, 9, 13 and 17.
constexpr CameraPacket kTrackingStart = make_packet_template(
    camera_command(0xA6), {0x01, 0x00, 0x00, 0x0E, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
constexpr CameraPacket kTrackingStop = make_packet_template(
    camera_command(0xA6), {0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
constexpr CameraPacket kRecord = make_packet_template(camera_command(0x02), {0x00});
constexpr CameraPacket kShot = make_packet_template(camera_command(0x01), {0x01});
// The only camera template in this file built with the alternate sender.
constexpr CameraPacket kCameraMode = make_packet_template(camera_command(0x10, kSenderAlternate), {0x00});
constexpr CameraPacket kEv = make_packet_template(camera_command(0x2E), {0x00});
constexpr CameraPacket kIso = make_packet_template(camera_command(0x2A), {0x00});
// Same bytes as the starting payload in shutter_payload, which replaces all four before sending.
constexpr CameraPacket kShutter = make_packet_template(camera_command(0x28), {0x01, 0x00, 0x00, 0x00});
constexpr CameraPacket kAperture = make_packet_template(camera_command(0x26), {0x00, 0x00});
constexpr CameraPacket kVideoMode = make_packet_template(camera_command(0x1E), {0x00, 0x00});
constexpr CameraPacket kWhiteBalance = make_packet_template(camera_command(0x2C), {0x00, 0x00});
constexpr CameraPacket kColor = make_packet_template(camera_command(0x42), {0x00});
constexpr CameraPacket kVideoResolution = make_packet_template(camera_command(0x18), {0x00, 0x00, 0x00, 0x00, 0x00});
constexpr CameraPacket kVideoResolutionRate = make_packet_template(camera_command(0xAF), {0x00, 0x00});
constexpr CameraPacket kHistogram = make_packet_template(camera_command(0x60), {0x00});
constexpr CameraPacket kAspect = make_packet_template(camera_command(0x12), {0x00, 0x00});
constexpr CameraPacket kAntiflicker = make_packet_template(camera_command(0x46), {0x00});
constexpr CameraPacket kShotMode = make_packet_template(camera_command(0x16), {0x00});
constexpr CameraPacket kFocusType = make_packet_template(camera_command(0x24), {0x00});
// Two little-endian floats, x at offset 0 and y at offset 4, filled by camera_set_focus_point.
constexpr CameraPacket kFocusPoint = make_packet_template(camera_command(0x30), {0, 0, 0, 0, 0, 0, 0, 0});
constexpr CameraPacket kAeLock = make_packet_template(camera_command(0x68), {0x00});
constexpr CameraPacket kExposureCenter = make_packet_template(camera_command(0x22), {0x00});
constexpr CameraPacket kExposurePoint = make_packet_template(camera_command(0x32), {0x00});
constexpr CameraPacket kReset = make_packet_template(camera_command(0x78), {0x00});
constexpr CameraPacket kFormatSd = make_packet_template(camera_command(0x72), {});

// A row pairing an accepted argument text with the payload byte it selects; rows are matched by
// exact, case-sensitive comparison.
struct TextCode {
  const char* text;
  uint8_t code;
};

// Each gimbal mode takes two packets: mode goes into byte 0 of kGimbalMode and setting into byte 3
// of kGimbalModeSetting.
struct GimbalModeRow {
  const char* text;
  uint8_t mode;     // first packet
  uint8_t setting;  // second packet
};
constexpr GimbalModeRow kGimbalModes[] = {
    {"tiltlocked", 0x02, 0x01},
    {"fpv", 0x01, 0x00},
    {"follow", 0x02, 0x00},
};

constexpr TextCode kAspects[] = {{"4:3", 0}, {"16:9", 1}};
constexpr TextCode kAntiflickerCodes[] = {{"50", 1}, {"60", 2}};
constexpr TextCode kFocusTypes[] = {{"afc", 2}, {"afs", 1}};

// A null text becomes "", so a string_view can be built from it and %s is given a valid string.
const char* text_or_empty(const char* text) { return text ? text : ""; }

// Linear scan that returns the first row whose text equals the argument, or nullptr. No row in
// these tables has an empty text, so a null or empty argument matches nothing.
template <class Row, size_t N>
const Row* find_text(const Row (&table)[N], const char* text) {
  const std::string_view wanted = text_or_empty(text);
  for (const Row& row : table) {
    if (wanted == row.text) return &row;
  }
  return nullptr;
}

// Keeps only the low 16 bits, wrapping: for example 400 stays 0x0190, and 70000 becomes 4464.
uint16_t low16(int32_t value) { return static_cast<uint16_t>(value); }

// A gimbal speed is a signed 16-bit value; one beyond that range would wrap and
// turn the gimbal the other way, so it is held at the range's end.
uint16_t speed16(int32_t value) {
  // For example, 40000 is held at 32767 (0x7FFF) and -40000 at -32768 (0x8000), never wrapped to
  // the opposite sign.
  return static_cast<uint16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

}  // namespace

// Looks for an exact match in kShutterTexts. An entry ending in 's' is a count of seconds; any
// other entry has bit 15 set. Byte 0 stays 0x01, bytes 1 and 2 hold the whole part in
// little-endian order, and byte 3 holds the digits after the point. An entry such as "2.5s" would
// give {0x01, 0x02, 0x00, 0x05}, and "100" would give 100 | 0x8000 = 0x8064, so {0x01, 0x64, 0x80,
// 0x00}. An unmatched text returns the default unchanged.
std::array<uint8_t, 4> shutter_payload(const char* text) {
  std::array<uint8_t, 4> payload{0x01, 0x00, 0x00, 0x00};
  const std::string_view wanted = text_or_empty(text);
  for (const char* entry : kShutterTexts) {
    std::string_view number = entry;
    if (wanted != number) continue;
    const bool seconds = number.back() == 's';
    if (seconds) number.remove_suffix(1);
    // Without a point, find returns npos, substr(0, npos) takes the whole number and the fraction
    // stays 0.
    const size_t point = number.find('.');
    uint16_t whole = 0;
    uint8_t fraction = 0;
    // Every character before the point is used as a decimal digit without being checked, so the
    // table entries must hold only digits, an optional point and an optional trailing 's'.
    for (char digit : number.substr(0, point)) whole = static_cast<uint16_t>(whole * 10 + (digit - '0'));
    if (point != std::string_view::npos) {
      for (char digit : number.substr(point + 1)) fraction = static_cast<uint8_t>(fraction * 10 + (digit - '0'));
    }
    if (!seconds) whole |= 0x8000;
    put_le16(payload.data() + 1, whole);
    payload[3] = fraction;
    break;
  }
  return payload;
}

// The link is held by reference and must outlive this object; the sleep action is moved in and
// used only by camera_set_focus_point.
CameraCommands::CameraCommands(CameraLink& link, SleepAction sleep) : link_(link), sleep_(std::move(sleep)) {}

// Every builder ends here, sending its own copy, so the templates are never modified.
void CameraCommands::send(CameraPacket packet) { link_.finish_and_send(packet); }

// Scales by 1000 and saturates to int32 first, so a huge double cannot overflow the conversion.
// For example, (0.5, -0.25, 0.0) becomes (500, -250, 0).
void CameraCommands::gimbal_speed(double pan, double tilt, double dutch) {
  gimbal_speed_raw(saturate_to_int32(pan * 1000.0), saturate_to_int32(tilt * 1000.0),
                   saturate_to_int32(dutch * 1000.0));
}

void CameraCommands::gimbal_speed_raw(int32_t pan, int32_t tilt, int32_t dutch) {
  CameraPacket packet = kGimbalSpeed;
  // The payload order is pan, dutch, tilt at offsets 0, 2 and 4, which is not the order of the
  // arguments; byte 6 keeps the template's 0x90.
  put_le16(packet.payload() + 0, speed16(pan));
  put_le16(packet.payload() + 2, speed16(dutch));
  put_le16(packet.payload() + 4, speed16(tilt));
  send(packet);
}

void CameraCommands::gimbal_center() {
  log_err("Gimbal set center position\n");
  send(kGimbalCenter);
}

void CameraCommands::gimbal_next_position() {
  log_err("Gimbal set next position\n");
  send(kGimbalNextPosition);
}

// The mode is logged before the lookup, so an unknown mode is still logged but sends no packet.
// The two packets always go in the order mode, then setting.
void CameraCommands::gimbal_set_mode(const char* mode) {
  log_err("Gimbal set mode %s\n", text_or_empty(mode));
  const GimbalModeRow* row = find_text(kGimbalModes, mode);
  if (row == nullptr) return;
  CameraPacket first = kGimbalMode;
  first.payload()[0] = row->mode;
  send(first);
  CameraPacket second = kGimbalModeSetting;
  second.payload()[3] = row->setting;
  send(second);
}

void CameraCommands::gimbal_set_follow_speed(const char* speed) {
  log_err("Gimbal set follow mode %s\n", text_or_empty(speed));
  CameraPacket packet = kGimbalFollowSpeed;
  // Any text other than "slow", including null, sends 0.
  packet.payload()[3] = std::string_view(text_or_empty(speed)) == "slow" ? 2 : 0;
  send(packet);
}

// The three packets go out in this fixed order: begin, run, end.
void CameraCommands::gimbal_calibrate() {
  log_err("Gimbal calibrate\n");
  send(kGimbalCalibrateBegin);
  send(kGimbalCalibrateRun);
  send(kGimbalCalibrateEnd);
}

void CameraCommands::camera_tracking_start(float x, float y, float width, float height) {
  // Each start is preceded by a stop packet, which also logs "Stop tracking".
  camera_tracking_stop();
  log_err("Start tracking %1.1f %1.1f %1.1f %1.1f\n", x, y, width, height);
  CameraPacket packet = kTrackingStart;
  put_le_float(packet.payload() + 5, x);
  put_le_float(packet.payload() + 9, y);
  put_le_float(packet.payload() + 13, width);
  put_le_float(packet.payload() + 17, height);
  send(packet);
}

void CameraCommands::camera_tracking_stop() {
  log_err("Stop tracking\n");
  send(kTrackingStop);
}

void CameraCommands::camera_record(int32_t on) {
  log_text(LogStream::kErr, on ? "Record start\n" : "Record stop\n");
  CameraPacket packet = kRecord;
  packet.payload()[0] = on ? 1 : 0;
  send(packet);
}

void CameraCommands::camera_shot() {
  log_err("Camera shot\n");
  send(kShot);
}

void CameraCommands::camera_set_mode(int32_t mode) {
  // Only 0 (photo) and 1 (video) are sent; any other value returns without logging.
  if (mode != 0 && mode != 1) return;
  log_text(LogStream::kErr, mode == 1 ? "Camera set mode video\n" : "Camera set mode photo\n");
  CameraPacket packet = kCameraMode;
  packet.payload()[0] = static_cast<uint8_t>(mode);
  send(packet);
}

void CameraCommands::camera_set_ev(double value) {
  // An EV with no matching code returns without logging or sending.
  const EvCode* row = find_ev(value);
  if (row == nullptr) return;
  CameraPacket packet = kEv;
  packet.payload()[0] = row->code;
  send(packet);
}

void CameraCommands::camera_set_iso(int32_t iso) {
  log_err("Camera set iso %d\n", iso);
  CameraPacket packet = kIso;
  const IsoCode* row = find_settable_iso(iso);
  // An ISO that is not settable still sends a packet, with code 0x00.
  packet.payload()[0] = row ? row->code : 0x00;
  send(packet);
}

void CameraCommands::camera_set_shutter(const char* text) {
  log_err("Camera set shutter %s\n", text_or_empty(text));
  CameraPacket packet = kShutter;
  const std::array<uint8_t, 4> payload = shutter_payload(text);
  std::copy(payload.begin(), payload.end(), packet.payload());
  send(packet);
}

void CameraCommands::camera_set_aperture(double f_number) {
  log_err("Camera set aperture %1.2f\n", f_number);
  CameraPacket packet = kAperture;
  // The f-number times 100 is saturated, then cut to 16 bits: 4.0 becomes 400, written as 0x90
  // 0x01.
  put_le16(packet.payload(), low16(saturate_to_int32(f_number * 100.0)));
  send(packet);
}

void CameraCommands::camera_set_video_mode(const char* mode) {
  log_err("Camera set video mode %s\n", text_or_empty(mode));
  const ExposureModeCode* row = find_exposure_mode(mode);
  if (row == nullptr) return;
  CameraPacket packet = kVideoMode;
  packet.payload()[0] = row->code;
  send(packet);
}

// "custom" needs a temperature; the code byte is (T - 2000) / 100 + 20. For example, 5600 gives 36
// steps and byte 56; 1950 gives -50 / 100 = 0 steps and byte 20, because the division truncates
// toward zero; 1900 gives -1 and nothing is sent. An unknown preset also sends nothing.
void CameraCommands::camera_set_wb(const char* preset, const char* temperature) {
  log_err("Camera set WB %s\n", text_or_empty(preset));
  CameraPacket packet = kWhiteBalance;
  if (std::string_view(text_or_empty(preset)) == "custom") {
    if (temperature == nullptr) return;
    log_err("Camera set WB temperature %s\n", temperature);
    // 64-bit so that a saturated temperature cannot overflow; truncated toward zero.
    const int64_t steps = (static_cast<int64_t>(parse_int32(temperature)) - 2000) / 100;
    if (steps < 0) return;
    packet.payload()[0] = kWhiteBalanceCustom;
    packet.payload()[1] = static_cast<uint8_t>(steps + 20);
  } else {
    const WhiteBalanceCode* row = find_white_balance_preset(preset);
    if (row == nullptr) return;
    packet.payload()[0] = row->code;
    packet.payload()[1] = row->preset_value;
  }
  send(packet);
}

void CameraCommands::camera_set_color(const char* name) {
  log_err("set color %s\n", text_or_empty(name));
  CameraPacket packet = kColor;
  const ColourCode* row = find_colour(name);
  // An unknown colour, or a null one, still sends a packet, with code 0x00.
  packet.payload()[0] = row ? row->code : 0x00;
  send(packet);
}

// Both packets are always sent and carry the same two bytes. An unmatched resolution or frame rate
// is sent as code 0.
void CameraCommands::camera_set_video_resolution(int32_t width, int32_t height, int32_t rate) {
  log_err("Camera set video resolution %dx%d@%d\n", width, height, rate);
  const ResolutionCode* resolution_row = find_resolution(width, height);
  const FrameRateCode* rate_row = find_frame_rate(rate);
  const uint8_t resolution = resolution_row ? resolution_row->code : 0;
  const uint8_t rate_code = rate_row ? rate_row->code : 0;
  CameraPacket first = kVideoResolution;
  first.payload()[0] = resolution;
  first.payload()[1] = rate_code;
  send(first);
  CameraPacket second = kVideoResolutionRate;
  second.payload()[0] = resolution;
  second.payload()[1] = rate_code;
  send(second);
}

void CameraCommands::camera_histogram(int32_t on) {
  log_err("Camera histogram %s\n", on ? "enable" : "disable");
  CameraPacket packet = kHistogram;
  // Only the low byte of on is written.
  packet.payload()[0] = static_cast<uint8_t>(on);
  send(packet);
}

void CameraCommands::camera_set_aspect(const char* ratio) {
  log_err("Camera set image aspect ratio %s\n", text_or_empty(ratio));
  const TextCode* row = find_text(kAspects, ratio);
  if (row == nullptr) return;
  CameraPacket packet = kAspect;
  packet.payload()[1] = row->code;
  send(packet);
}

void CameraCommands::camera_set_antiflicker(const char* mains) {
  log_err("Camera set anti-flicker %s\n", text_or_empty(mains));
  const TextCode* row = find_text(kAntiflickerCodes, mains);
  CameraPacket packet = kAntiflicker;
  // An unknown mains frequency sends code 0x00 instead of skipping the packet.
  packet.payload()[0] = row ? row->code : 0x00;
  send(packet);
}

void CameraCommands::camera_set_shot_mode(const char* format) {
  log_err("Camera set shot mode %s\n", text_or_empty(format));
  const PhotoFormatCode* row = find_photo_format(format);
  if (row == nullptr) return;
  CameraPacket packet = kShotMode;
  packet.payload()[0] = row->code;
  send(packet);
}

void CameraCommands::camera_set_focus_type(const char* type) {
  log_err("Camera set focus type %s\n", text_or_empty(type));
  const TextCode* row = find_text(kFocusTypes, type);
  if (row == nullptr) return;
  CameraPacket packet = kFocusType;
  packet.payload()[0] = row->code;
  send(packet);
}

// Switches the focus type to "afs" first, which sends its own packet, then calls sleep_(20) before
// sending the point, so this call blocks for as long as the sleep action takes.
void CameraCommands::camera_set_focus_point(float x, float y) {
  camera_set_focus_type("afs");
  sleep_(20);
  log_err("Camera set focus point %f,%f\n", x, y);
  CameraPacket packet = kFocusPoint;
  put_le_float(packet.payload() + 0, x);
  put_le_float(packet.payload() + 4, y);
  send(packet);
}

void CameraCommands::camera_ae_lock(int32_t lock) {
  log_err("Camera set auto exposure lock to %d\n", lock);
  CameraPacket packet = kAeLock;
  packet.payload()[0] = static_cast<uint8_t>(lock);
  send(packet);
}

void CameraCommands::camera_exposure_center() {
  log_err("Camera set exposure to center\n");
  send(kExposureCenter);
}

void CameraCommands::camera_exposure_point(int32_t point) {
  log_err("Camera set exposure point %d\n", point);
  CameraPacket packet = kExposurePoint;
  packet.payload()[0] = static_cast<uint8_t>(point);
  send(packet);
}

// The only command here that sends without logging.
void CameraCommands::camera_reset() { send(kReset); }

void CameraCommands::camera_format_sd() {
  log_err("Format microSD card\n");
  send(kFormatSd);
}

void CameraCommands::set_orientation_lock(int32_t on) {
  log_err("Set orientation %s\n", on ? "lock" : "unlock");
}
