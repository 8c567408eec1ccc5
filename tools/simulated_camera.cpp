/*
 * Simulates the camera and gimbal that camhub talks to. Each datagram is checked against a table
 * of known command shapes and then applied to an in-memory state, and handle_command returns a
 * line describing the result. next_reports reads the same state: on each call it moves the
 * gimbal's angles on by the elapsed time and emits whichever periodic reports are due, each as a
 * camera packet with an increasing sequence number. apply_gimbal and next_reports both call
 * move_gimbal first, so motion at the old speeds is counted up to the moment a gimbal command
 * changes it.
 */
#include "tools/simulated_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/little_endian.h"
#include "protocol/camera_codes.h"
#include "wire/camera_wire.h"
#include "wire/client_wire.h"

namespace {

constexpr uint8_t kCameraSet = 0x02;
constexpr uint8_t kGimbalSet = 0x04;
constexpr uint8_t kCamera = 0x01;
constexpr uint8_t kGimbal = 0x04;
constexpr uint8_t kController = 0x02;
constexpr uint8_t kApplication = 0x09;
// The report layouts below give packet offsets; payload byte 0 sits at packet offset 11, so packet
// offset 16 is payload index 5.
constexpr size_t kPayloadOffset = 11;

// What a well-formed command from camhub looks like, by command set and id.
struct CommandShape {
  // Set and id pick the row; length, sender and type must then match exactly, or the command is
  // refused.
  uint8_t command_set;
  uint8_t command_id;
  size_t payload_length;
  uint8_t sender;
  uint8_t command_type;
};
// The lookup scans every row and keeps the last match for a set and id.
constexpr CommandShape kShapes[] = {
    {kGimbalSet, 0x0C, 7, kController, 0x40},   // speed
    {kGimbalSet, 0x4C, 2, kController, 0x40},   // centre, next position, mode (first packet)
    {kGimbalSet, 0x50, 4, kController, 0x40},   // mode (second packet), follow speed
    {kGimbalSet, 0x07, 1, kController, 0x40},   // calibration, three packets
    {kGimbalSet, 0x01, 8, kApplication, 0x20},
    {kGimbalSet, 0x08, 0, kController, 0x40},
    {kCameraSet, 0xA6, 21, kController, 0x40},  // tracking
    {kCameraSet, 0x02, 1, kController, 0x40},   // record
    {kCameraSet, 0x01, 1, kController, 0x40},   // shot
    {kCameraSet, 0x10, 1, kApplication, 0x40},  // camera mode
    {kCameraSet, 0x2E, 1, kController, 0x40},   // exposure compensation
    {kCameraSet, 0x2A, 1, kController, 0x40},   // ISO
    {kCameraSet, 0x28, 4, kController, 0x40},   // shutter
    {kCameraSet, 0x26, 2, kController, 0x40},   // aperture
    {kCameraSet, 0x1E, 2, kController, 0x40},   // video (exposure) mode
    {kCameraSet, 0x2C, 2, kController, 0x40},   // white balance
    {kCameraSet, 0x42, 1, kController, 0x40},   // colour
    {kCameraSet, 0x18, 5, kController, 0x40},   // resolution, then
    {kCameraSet, 0xAF, 2, kController, 0x40},   // its confirmation
    {kCameraSet, 0x60, 1, kController, 0x40},   // histogram
    {kCameraSet, 0x12, 2, kController, 0x40},   // aspect
    {kCameraSet, 0x46, 1, kController, 0x40},   // anti-flicker
    {kCameraSet, 0x16, 1, kController, 0x40},   // photo format
    {kCameraSet, 0x24, 1, kController, 0x40},   // focus type
    {kCameraSet, 0x30, 8, kController, 0x40},   // focus point
    {kCameraSet, 0x68, 1, kController, 0x40},   // auto-exposure lock
    {kCameraSet, 0x22, 1, kController, 0x40},   // exposure to centre
    {kCameraSet, 0x32, 1, kController, 0x40},   // exposure point
    {kCameraSet, 0x78, 1, kController, 0x40},   // reset
    {kCameraSet, 0x72, 0, kController, 0x40},   // format microSD
};

template <class... Args>
std::string format(const char* pattern, Args... args) {
  // snprintf cuts any output longer than 159 characters; the returned string holds what fits.
  char line[160];
  std::snprintf(line, sizeof line, pattern, args...);
  return line;
}

// The name in a protocol table's row for a code, or missing without a row.
template <class Row>
const char* name_or(const Row* row, const char* Row::*name, const char* missing = "") {
  // The pointer-to-member lets one helper serve tables whose name column differs, such as name or
  // command_name.
  return row ? row->*name : missing;
}

std::string hex(std::span<const uint8_t> bytes) {
  std::string text;
  // Bytes come out as upper-case hex separated by single spaces: {0x0A, 0xFF} gives "0A FF".
  for (uint8_t byte : bytes) text += format(text.empty() ? "%02X" : " %02X", byte);
  return text;
}

std::string resolution_text(uint8_t resolution, uint8_t rate) {
  if (const ResolutionCode* row = find_resolution_code(resolution))
    return format("%ux%u@%d", row->width, row->height, frame_rate_value(rate));
  return format("unknown resolution %u, rate code %u", resolution, rate);
}

// For example, 100 becomes -260 and -300 becomes 60, so a heading that keeps turning stays in
// range.
double wrap_pan(double pan) {  // headings run from -270 to 90: forward near 0, facing back near -180
  while (pan >= 90) pan -= 360;
  while (pan < -270) pan += 360;
  return pan;
}

double approach(double value, double target, double step) {
  // Moves by at most step without overshooting: approach(10, 0, 4) gives 6, approach(2, 0, 4)
  // gives 0, and a value already at the target stays put.
  return value < target ? std::min(value + step, target) : std::max(value - step, target);
}

// Headings within 49 degrees either side of -180, that is, roughly facing back.
bool in_back_band(double pan) { return pan >= -229 && pan <= -131; }

// Writes bytes at a packet offset into a report's payload.
template <size_t N>
void put_at(std::array<uint8_t, N>& payload, size_t packet_offset, std::initializer_list<uint8_t> bytes) {
  // Precondition: packet_offset is at least 11, and the bytes end within the array.
  std::copy(bytes.begin(), bytes.end(), payload.begin() + (packet_offset - kPayloadOffset));
}
template <size_t N>
uint8_t* at(std::array<uint8_t, N>& payload, size_t packet_offset) {
  return payload.data() + (packet_offset - kPayloadOffset);
}

}  // namespace

// moved_ms_ starts at now, so the first move_gimbal counts only the time since construction.
SimulatedCamera::SimulatedCamera(uint32_t now)
    : moved_ms_(now),
      attitude_{kAttitudePeriod, now},
      settings_{kSettingsPeriod, now},
      mode_{kModePeriod, now},
      recording_{kRecordingPeriod, now},
      histogram_{kHistogramPeriod, now},
      tracking_{kTrackingPeriod, now} {}

std::string SimulatedCamera::handle_command(std::span<const uint8_t> datagram, uint32_t now) {
  const auto packet = parse_camera_packet(datagram);
  if (!packet) return "refused: not a valid camera packet: " + hex(datagram);
  const CommandShape* shape = nullptr;
  for (const auto& candidate : kShapes)
    if (candidate.command_set == packet->command_set && candidate.command_id == packet->command_id) shape = &candidate;
  if (shape == nullptr) return "refused: unknown command " + hex(datagram);
  // The receiver byte must name the gimbal for gimbal-set commands and the camera for camera-set
  // commands.
  const uint8_t receiver = shape->command_set == kGimbalSet ? kGimbal : kCamera;
  // Only version 1 packets pass, and a refused packet leaves the state untouched.
  if (packet->payload.size() != shape->payload_length || packet->sender != shape->sender ||
      packet->receiver != receiver || packet->command_type != shape->command_type || packet->version != 1)
    return "refused: malformed command " + hex(datagram);
  if (shape->command_set == kGimbalSet) return apply_gimbal(packet->command_id, packet->payload, now);
  return apply_camera(packet->command_id, packet->payload, now);
}

std::string SimulatedCamera::apply_gimbal(uint8_t id, std::span<const uint8_t> p, uint32_t now) {
  auto& s = state_;
  // Motion at the old speeds is brought up to now before any change, so a new speed takes effect
  // only from this moment.
  move_gimbal(now);
  switch (id) {
    case 0x0C: {  // pan, dutch, tilt; 1000 = full speed
      const double pan = get_le16s(&p[0]) / 1000.0, dutch = get_le16s(&p[2]) / 1000.0,
                   tilt = get_le16s(&p[4]) / 1000.0;
      // Raw 500 means 0.5. A repeat of the current speeds returns an empty line, which keeps a
      // stream of identical speed commands quiet; it still refreshes speed_heard_ms.
      const bool repeat = pan == s.pan_speed && tilt == s.tilt_speed && dutch == s.dutch_speed;
      s.pan_speed = pan;
      s.tilt_speed = tilt;
      s.dutch_speed = dutch;
      s.speed_heard_ms = now;
      // Any non-zero speed cancels a centring in progress; all-zero speeds leave it running.
      if (pan != 0 || tilt != 0 || dutch != 0) s.centring = false;
      return repeat ? "" : format("gimbal speed pan=%.3f tilt=%.3f dutch=%.3f", pan, tilt, dutch);
    }
    case 0x4C:
      // 0xFE followed by 0x08 or 0x09 is a centre or next-position request; any other first byte
      // is taken as a mode.
      if (p[0] == 0xFE && (p[1] == 0x08 || p[1] == 0x09)) {
        const bool centre = p[1] == 0x08;
        // Next position toggles: from a back-facing heading it goes to 0, otherwise to -180.
        // Centre always targets 0.
        s.target_pan = centre || in_back_band(s.pan) ? 0 : -180;
        s.centring = true;
        return centre ? "gimbal centre" : format("gimbal next position, heading %.0f", s.target_pan);
      }
      s.gimbal_mode = p[0];
      return format("gimbal mode (1 of 2) %s", p[0] == 1 ? "fpv" : "follow or tilt locked");
    case 0x50:
      if (p[1] == 0x05) {
        s.follow_slow = p[3] == 2;
        return format("gimbal follow speed %s", s.follow_slow ? "slow" : "normal");
      }
      // Tilt-locked needs the mode byte from the first packet to be 2, so the two packets must
      // come in order.
      s.tilt_locked = s.gimbal_mode == 2 && p[3] == 1;
      return format("gimbal mode (2 of 2) %s", s.gimbal_mode == 1 ? "fpv" : s.tilt_locked ? "tiltlocked" : "follow");
    case 0x07:
      s.calibration_step = 1;
      return "gimbal calibrate (1 of 3)";
    case 0x01:
      // Step 2 is reached only when the 0x07 packet came just before; otherwise the sequence
      // starts over.
      s.calibration_step = s.calibration_step == 1 ? 2 : 0;
      return "gimbal calibrate (2 of 3)";
    default:  // 0x08
      // Angles are zeroed only after the whole 0x07, 0x01, 0x08 sequence; the step is reset in
      // every case.
      if (s.calibration_step == 2) {
        s.pan = s.tilt = s.dutch = 0;
        s.centring = false;
      }
      s.calibration_step = 0;
      return "gimbal calibrate (3 of 3)";
  }
}

std::string SimulatedCamera::apply_camera(uint8_t id, std::span<const uint8_t> p, uint32_t now) {
  auto& s = state_;
  auto& c = state_.settings;
  switch (id) {
    case 0xA6:
      // The rectangle is read as four little-endian floats at payload offsets 5, 9, 13 and 17, and
      // only on start; a stop keeps the old rectangle.
      s.tracking = p[0] == 1;
      if (!s.tracking) return "tracking stop";
      for (size_t i = 0; i < 4; ++i) s.tracking_rect[i] = get_le_float(&p[5 + 4 * i]);
      return format("tracking start %.2f %.2f %.2f %.2f", s.tracking_rect[0], s.tracking_rect[1], s.tracking_rect[2],
                    s.tracking_rect[3]);
    case 0x02:
      // The start time is taken only when recording goes from stopped to started, so a repeated
      // start does not reset the elapsed count. A stop while recording queues one final report.
      if (p[0] == 1 && !s.recording) s.recording_since_ms = now;
      if (p[0] == 0 && s.recording) recording_stop_pending_ = true;
      s.recording = p[0] == 1;
      return s.recording ? "record start" : "record stop";
    case 0x01:
      ++s.photos_taken;
      return format("shot (photo %u)", s.photos_taken);
    case 0x10:
      s.camera_mode = p[0];
      return format("mode %s", name_or(find_camera_mode_code(p[0]), &CameraModeCode::name, "unknown"));
    case 0x2E: {
      const EvCode* ev = find_ev_code(p[0]);
      if (ev == nullptr) return format("EV code %u unknown", p[0]);
      c.ev = p[0];
      return format("EV %+.1f", ev->ev);
    }
    case 0x2A:
      c.iso = p[0];
      return iso_value(p[0]) == 0 ? std::string("ISO auto") : format("ISO %d", iso_value(p[0]));
    case 0x28: {
      // The shutter code is the 24-bit little-endian value in payload bytes 1 to 3; byte 0 is not
      // read.
      c.shutter = get_le24(&p[1]);
      const ShutterText text = shutter_text(c.shutter);
      return std::string("shutter ") + (text.view().empty() ? "unknown" : text.text);
    }
    case 0x26:
      c.aperture_x100 = get_le16(&p[0]);
      return format("aperture f/%.2f", c.aperture_x100 / 100.0);
    case 0x1E:
      c.exposure_mode = p[0];
      return format("video mode %s",
                    name_or(find_exposure_mode_code(p[0]), &ExposureModeCode::command_name));
    case 0x2C:
      c.white_balance = p[0];
      c.white_balance_t = p[1];
      // Temperature byte t gives (t-20)*100+2000 kelvin, so t=20 is 2000K and t=50 is 5000K.
      if (p[0] == kWhiteBalanceCustom) return format("WB custom %uK", (p[1] - 20) * 100 + 2000);
      return format("WB %s", name_or(find_white_balance_code(p[0]), &WhiteBalanceCode::name));
    case 0x42:
      c.colour = p[0];
      return format("colour %s", colour_name(p[0]).empty() ? "unknown" : std::string(colour_name(p[0])).c_str());
    case 0x18:
    case 0xAF:
      c.resolution = p[0];
      c.frame_rate = p[1];
      return "resolution " + resolution_text(p[0], p[1]) + (id == 0xAF ? " (confirmed)" : "");
    case 0x60:
      s.histogram = p[0] != 0;
      return s.histogram ? "histogram on" : "histogram off";
    case 0x12:
      c.aspect = p[1];
      return format("aspect %s", p[1] == 0 ? "4:3" : "16:9");
    case 0x46:
      c.antiflicker = p[0];
      return format("anti-flicker %s", p[0] == 1 ? "50 Hz" : p[0] == 2 ? "60 Hz" : "off");
    case 0x16:
      c.photo_format = p[0];
      return format("photo format %s",
                    name_or(find_photo_format_code(p[0]), &PhotoFormatCode::command_name));
    case 0x24:
      c.focus_type = p[0];
      return format("focus %s", p[0] == 2 ? "afc" : p[0] == 1 ? "afs" : "unknown");
    case 0x30:
      c.focus_x = get_le_float(&p[0]);
      c.focus_y = get_le_float(&p[4]);
      return format("focus point %.2f,%.2f", c.focus_x, c.focus_y);
    case 0x68:
      c.auto_exposure_locked = p[0] != 0;
      return c.auto_exposure_locked ? "AE lock" : "AE unlock";
    case 0x22:
      c.exposure_point = 0;
      return "exposure centre";
    case 0x32:
      c.exposure_point = p[0];
      return format("exposure point %u", p[0]);
    case 0x78:
      // Restores the default settings but leaves the gimbal, recording, tracking and photo count
      // as they are.
      c = CameraSettings{};
      return "reset";
    default:  // 0x72
      s.photos_taken = 0;
      return "format microSD";
  }
}

void SimulatedCamera::move_gimbal(uint32_t now) {
  auto& s = state_;
  // The unsigned difference stays right when the tick counter wraps: moved at 4294967290 and now
  // 10 gives 16 ms.
  const double seconds = static_cast<uint32_t>(now - moved_ms_) / 1000.0;
  moved_ms_ = now;
  // Speeds drop to zero once no speed command has come for kSpeedHoldMs, so the gimbal stops when
  // commands stop; a zero speed_heard_ms means none has come yet.
  if (s.speed_heard_ms != 0 && now - s.speed_heard_ms > kSpeedHoldMs) s.pan_speed = s.tilt_speed = s.dutch_speed = 0;
  // Pan wraps around, while tilt and dutch are clamped to ±90 and ±45 degrees.
  s.pan = wrap_pan(s.pan + s.pan_speed * kFullSpeed * seconds);
  s.tilt = std::clamp(s.tilt + s.tilt_speed * kFullSpeed * seconds, -90.0, 90.0);
  s.dutch = std::clamp(s.dutch + s.dutch_speed * kFullSpeed * seconds, -45.0, 45.0);
  if (s.centring) {
    const double step = kCentringSpeed * seconds;
    s.pan = approach(s.pan, s.target_pan, step);
    s.tilt = approach(s.tilt, 0, step);
    s.dutch = approach(s.dutch, 0, step);
    // Centring ends when all three angles sit exactly on their targets, which approach reaches
    // without overshoot.
    s.centring = s.pan != s.target_pan || s.tilt != 0 || s.dutch != 0;
  }
}

bool SimulatedCamera::due(Schedule& schedule, uint32_t now) {
  // The signed difference treats a next time up to about 24.8 days ahead as still to come, even
  // across the counter wrap.
  if (static_cast<int32_t>(now - schedule.next) < 0) return false;
  // The next slot counts from now, not from the missed slot, so a late call never brings a burst
  // of catch-up reports.
  schedule.next = now + schedule.period;
  return true;
}

std::vector<std::vector<uint8_t>> SimulatedCamera::next_reports(uint32_t now) {
  move_gimbal(now);
  std::vector<std::vector<uint8_t>> reports;
  if (due(attitude_, now)) reports.push_back(attitude_report());
  if (due(settings_, now)) reports.push_back(settings_report());
  if (due(mode_, now)) reports.push_back(mode_report(now));
  // The final stop report goes out on the next call whatever the schedule says, and it takes the
  // place of the periodic recording report for that call.
  if (recording_stop_pending_) {
    reports.push_back(recording_report());
    recording_stop_pending_ = false;
  } else if (due(recording_, now) && state_.recording) {
    reports.push_back(recording_report());
  }
  if (due(histogram_, now) && state_.histogram) reports.push_back(histogram_report(now));
  if (due(tracking_, now) && state_.tracking) reports.push_back(tracking_report(now));
  return reports;
}

std::vector<uint8_t> SimulatedCamera::report(uint8_t sender, uint8_t command_set, std::span<const uint8_t> payload) {
  return make_camera_packet(sender, kController, 0x00, command_set, 0x00, payload, report_sequence_++);
}

// 53 bytes from the gimbal: tilt (A) at 11, dutch (B) at 13, heading (C) at 19,
// each in tenths of a degree; byte 34 zero while the gimbal is upright.
std::vector<uint8_t> SimulatedCamera::attitude_report() {
  std::array<uint8_t, 53 - 13> payload{};
  // Angles go out as signed tenths of a degree, cut toward zero: tilt -12.34 becomes -123, stored
  // as its 16-bit two's-complement pattern.
  put_le16(at(payload, 11), static_cast<uint16_t>(static_cast<int16_t>(state_.tilt * 10)));
  put_le16(at(payload, 13), static_cast<uint16_t>(static_cast<int16_t>(state_.dutch * 10)));
  put_le16(at(payload, 19), static_cast<uint16_t>(static_cast<int16_t>(state_.pan * 10)));
  return report(kGimbal, kGimbalSet, payload);
}

// 107 bytes: the codes as the setting commands carry them.
std::vector<uint8_t> SimulatedCamera::settings_report() {
  const auto& s = state_.settings;
  std::array<uint8_t, 107 - 13> payload{};
  put_at(payload, 16, {s.iso, s.ev});
  put_at(payload, 23, {s.photo_format, s.resolution, s.frame_rate});
  put_at(payload, 31, {s.exposure_mode});
  put_at(payload, 34, {s.white_balance, s.white_balance_t});
  put_at(payload, 42, {s.colour});
  put_le16(at(payload, 49), s.aperture_x100);
  // The 24-bit shutter code is written low byte first, mirroring the get_le24 read in
  // apply_camera.
  put_at(payload, 51, {static_cast<uint8_t>(s.shutter), static_cast<uint8_t>(s.shutter >> 8),
                       static_cast<uint8_t>(s.shutter >> 16)});
  return report(kCamera, kCameraSet, payload);
}

// 62 bytes: mode byte at 15. The three counters at 20, 24 and 28 are filled
// with the simulator's own counts (photos taken, seconds recorded, free
// minutes); the real camera's meaning of them is not known here.
std::vector<uint8_t> SimulatedCamera::mode_report(uint32_t now) {
  const auto& s = state_;
  std::array<uint8_t, 62 - 13> payload{};
  put_at(payload, 11, {static_cast<uint8_t>(s.recording ? 1 : 0)});
  put_at(payload, 15, {s.camera_mode});
  put_le32(at(payload, 20), s.photos_taken);
  // Whole seconds since the start command, rounded down: 12999 ms gives 12.
  put_le32(at(payload, 24), s.recording ? (now - s.recording_since_ms) / 1000 : 0);
  put_le32(at(payload, 28), 120);
  return report(kCamera, kCameraSet, payload);
}

// 53 bytes, command set 5: state byte at 11 (1 while recording), byte 50
// non-zero once recording has stopped.
std::vector<uint8_t> SimulatedCamera::recording_report() {
  std::array<uint8_t, 53 - 13> payload{};
  put_at(payload, 11, {static_cast<uint8_t>(state_.recording ? 1 : 0)});
  put_at(payload, 50, {static_cast<uint8_t>(state_.recording ? 0 : 1)});
  return report(kCamera, 0x05, payload);
}

// 77 bytes: 64 bins at 11. A bell whose middle follows the exposure settings
// and sways a little with time, so that the viewer has something to draw.
std::vector<uint8_t> SimulatedCamera::histogram_report(uint32_t now) {
  const auto& s = state_.settings;
  // With ev 16, an ISO code of 5 or less and a sine of 0, the middle is bin 32. Each EV code step
  // moves it 2 bins, each ISO code above 5 moves it 3, and the sway adds up to ±4.
  const double middle = 32 + 2.0 * (s.ev - 16) + 3.0 * std::max(0, s.iso - 5) + 4.0 * std::sin(now / 1000.0);
  std::array<uint8_t, 77 - 13> payload{};
  for (size_t bin = 0; bin < 64; ++bin) {
    const double distance = (bin - middle) / 10.0;
    // Bins run from 208 at the middle down toward 8 far from it, so each fits in a byte.
    payload[bin] = static_cast<uint8_t>(200.0 * std::exp(-distance * distance) + 8);
  }
  return report(kCamera, kCameraSet, payload);
}

// 36 bytes: bytes 16 and 17 non-zero while tracking, the rectangle as floats
// at 18, 22, 26, 30. The target drifts slowly around where tracking began.
std::vector<uint8_t> SimulatedCamera::tracking_report(uint32_t now) {
  const auto& rect = state_.tracking_rect;
  std::array<uint8_t, 36 - 13> payload{};
  put_at(payload, 16, {1, 1});
  // Only the first two rectangle values sway, by at most 0.05 and 0.03, over a period of about
  // 12.6 seconds.
  put_le_float(at(payload, 18), rect[0] + 0.05f * static_cast<float>(std::sin(now / 2000.0)));
  put_le_float(at(payload, 22), rect[1] + 0.03f * static_cast<float>(std::cos(now / 2000.0)));
  put_le_float(at(payload, 26), rect[2]);
  put_le_float(at(payload, 30), rect[3]);
  return report(kCamera, kCameraSet, payload);
}
