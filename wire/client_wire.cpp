/*
 * Builds the frames a client sends and turns received datagrams into one line of text each. A
 * frame is a header with the magic byte, a flag byte and a little-endian 32-bit sequence at offset
 * 4, then the payload. decode_client_frame takes the video flag first, then a payload opening with
 * '{' as JSON, and otherwise decodes a typed message whose minimum length typed_length fixes by
 * its first byte. describe_message runs Describer over the resulting variant, which names codes
 * through the lookups at the end; those fall back to an empty name or 0 when the protocol table
 * has no row for a code.
 */
#include "wire/client_wire.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <type_traits>

#include "common/little_endian.h"
#include "protocol/camera_codes.h"

namespace {

// Frames with this flag are video: only their payload size is kept, never their bytes.
constexpr uint8_t kFlagVideo = 1;

// Indexed by the rc state code in rc_state_name; anything outside these seven names has no name.
constexpr std::string_view kRcStates[] = {"no signal",    "calibrating",      "searching pan", "searching tilt",
                                          "waiting centre", "saving calibration", "active"};

// A field of the protocol table's row for the code, or missing without a row.
template <class Row, class Field>
Field field_or(const Row* row, Field Row::*field, std::type_identity_t<Field> missing) {
  return row ? row->*field : missing;
}

// Fixed payload length of each typed message, including its type byte.
size_t typed_length(uint8_t type) {
  // Lengths count the type byte. For type 21 that gives 10: the type, one flag byte, and four
  // 16-bit values at offsets 2, 4, 6 and 8. Type 14 is the type byte and 64 histogram bins.
  switch (type) {
    case 2: return 31;
    case 7: return 24;
    case 14: return 65;
    case 15: return 67;
    case 21: return 10;
    case 0: case 5: case 6: case 8: case 10: case 11: case 13: case 16: case 19: case 20: return 7;
    default: return 0;
  }
}

ClientMessage decode_typed(const uint8_t* p, size_t length) {
  const uint8_t type = p[0];
  const size_t needed = typed_length(type);
  // An unknown type, or a known one shorter than its fixed length, becomes OtherMessage carrying
  // the type and the length; longer payloads are accepted and their extra bytes ignored.
  if (needed == 0 || length < needed) return OtherMessage{type, length};
  switch (type) {
    case 0: return AttitudeMessage{get_le16s(p + 1), get_le16s(p + 3), get_le16s(p + 5)};
    case 2:
      return SettingsMessage{
          .exposure_mode = p[1], .byte_2 = p[2], .colour = p[4], .ev_x10 = static_cast<int8_t>(p[5]),
          .white_balance = p[6], .resolution = p[7], .frame_rate = p[8], .byte_9 = p[9],
          .word_10 = get_le16(p + 10), .value_12 = get_le24(p + 12), .byte_15 = p[15], .iso = p[16],
          .word_17 = get_le16(p + 17), .byte_20 = p[20], .shutter_code = get_le24(p + 21), .photo_format = p[24]};
    // Counts as connected only when byte 2 is exactly 2.
    case 5: return LinkMessage{p[1], p[2] == 2};
    // Bytes 3 and 4 are skipped; byte 5 is read as signed.
    case 6: return SystemMessage{p[1], p[2], static_cast<int8_t>(p[5])};
    case 7:
      return ModeMessage{p[1], p[2], {get_le32(p + 3), get_le32(p + 7), get_le32(p + 11)}, get_le16(p + 15),
                         p[21], p[22], p[23]};
    case 8: return OrientationLockMessage{get_le16s(p + 1) != 0};
    case 10: return AnglesMessage{get_le16s(p + 1), get_le16s(p + 3), get_le16s(p + 5)};
    case 11: return VersionMessage{p[1], p[2], p[3], p[4]};
    case 13: return FractionsMessage{get_le16s(p + 1), get_le16s(p + 3), get_le16s(p + 5)};
    case 14: {
      HistogramMessage histogram;
      std::copy_n(p + 1, histogram.bins.size(), histogram.bins.begin());
      return histogram;
    }
    case 15: {
      RcMessage rc{static_cast<int8_t>(p[1]), p[2], {}};
      for (size_t i = 0; i < rc.channels.size(); ++i) rc.channels[i] = get_le16(p + 3 + 2 * i);
      return rc;
    }
    case 16: return StatusBitMessage{p[1]};
    case 19: return RecordingMessage{get_le16s(p + 1), get_le16s(p + 3), get_le16s(p + 5)};
    case 20: return ReportMessage{get_le16s(p + 1), get_le16s(p + 3), get_le16s(p + 5)};
    // Only type 21 reaches here, since typed_length returns 0 for every type outside the cases
    // above.
    default:  // 21
      return TrackingMessage{p[1] != 0, get_le16(p + 2), get_le16(p + 4), get_le16(p + 6), get_le16(p + 8)};
  }
}

template <class... Args>
std::string format(const char* pattern, Args... args) {
  // snprintf cuts a longer line to 511 characters plus the terminator rather than overflowing.
  char line[512];
  std::snprintf(line, sizeof line, pattern, args...);
  return line;
}

// A code with no name in the table is shown as "#" and its number.
std::string quoted_or_code(std::string_view name, unsigned code) {
  return name.empty() ? format("#%u", code) : std::string(name);
}

// A histogram as one line of characters, darkest to brightest bin left to right.
std::string histogram_bar(const std::array<uint8_t, 64>& bins) {
  // Each bin is scaled against the highest one: with peak 200 a bin of 100 gives 100*9/200 = 4, so
  // '=', and the peak itself gives '@'. An all-zero histogram prints spaces instead of dividing by
  // zero.
  constexpr std::string_view kRamp = " .:-=+*#%@";
  const unsigned peak = *std::max_element(bins.begin(), bins.end());
  std::string bar;
  for (uint8_t bin : bins) bar += kRamp[peak == 0 ? 0 : bin * (kRamp.size() - 1) / peak];
  return bar;
}

// One overload for each alternative of ClientMessage; std::visit does not compile unless every
// alternative has one, so a new message type needs its own line here.
struct Describer {
  std::string operator()(const VideoMessage& m) const { return format("video %zu bytes", m.bytes); }
  std::string operator()(const JsonMessage& m) const { return "json " + m.text; }
  std::string operator()(const AttitudeMessage& m) const {
    return format("attitude c=%.2f a=%.2f b=%.2f", m.c_x100 / 100.0, m.a_x100 / 100.0, m.b_x100 / 100.0);
  }
  std::string operator()(const SettingsMessage& m) const {
    const std::string resolution = quoted_or_code(resolution_name(m.resolution), m.resolution);
    const int iso = iso_value(m.iso);
    const ShutterText shutter = shutter_text(m.shutter_code);
    // An ISO code with no value prints "auto"; a shutter code with no text prints "?".
    return format("settings %s@%d iso=%s shutter=%s wb=%s ev=%+.1f colour=%s exposure=%s photo=%s",
                  resolution.c_str(), frame_rate_value(m.frame_rate),
                  iso == 0 ? "auto" : std::to_string(iso).c_str(), shutter.view().empty() ? "?" : shutter.text,
                  quoted_or_code(white_balance_name(m.white_balance), m.white_balance).c_str(), m.ev_x10 / 10.0,
                  quoted_or_code(colour_name(m.colour), m.colour).c_str(),
                  quoted_or_code(exposure_mode_name(m.exposure_mode), m.exposure_mode).c_str(),
                  quoted_or_code(photo_format_name(m.photo_format), m.photo_format).c_str());
  }
  std::string operator()(const LinkMessage& m) const {
    const char* state = m.connected ? "connected" : "disconnected";
    // Source 0 is named telemetry and 1 video; any other source is shown by its number.
    if (m.source == 0) return format("link telemetry=%s", state);
    if (m.source == 1) return format("link video=%s", state);
    return format("link source%u=%s", m.source, state);
  }
  std::string operator()(const SystemMessage& m) const {
    return format("system flags=0x%02x clients=%u rc=%d", m.flags, m.clients, m.rc_state);
  }
  std::string operator()(const ModeMessage& m) const {
    return format("mode %s byte2=%u counters=%u,%u,%u value=%u bytes=%u,%u,%u",
                  quoted_or_code(camera_mode_name(m.mode), m.mode).c_str(), m.byte_2, m.counters[0], m.counters[1],
                  m.counters[2], m.value, m.byte_21, m.byte_22, m.byte_23);
  }
  std::string operator()(const OrientationLockMessage& m) const {
    return m.locked ? "orientation locked" : "orientation free";
  }
  std::string operator()(const AnglesMessage& m) const { return format("angles c=%d a=%d b=%d", m.c, m.a, m.b); }
  std::string operator()(const VersionMessage& m) const {
    return format("version %u.%u.%u", m.major, m.minor, m.patch);
  }
  std::string operator()(const FractionsMessage& m) const {
    return format("fractions f=%.4f g=%.4f byte=%d", m.f_x10000 / 10000.0, m.g_x10000 / 10000.0, m.byte_value);
  }
  std::string operator()(const HistogramMessage& m) const { return "histogram |" + histogram_bar(m.bins) + "|"; }
  std::string operator()(const RcMessage& m) const {
    std::string line = format("rc state=%d channels=%u", m.state, m.channel_count);
    // Limited to the array's size, so a channel_count that claims more channels than were read
    // cannot index past them.
    const size_t shown = std::min<size_t>(m.channel_count, m.channels.size());
    for (size_t i = 0; i < shown; ++i) {
      line += i == 0 ? ' ' : ',';
      line += std::to_string(m.channels[i]);
    }
    return line;
  }
  std::string operator()(const StatusBitMessage& m) const { return format("status bit=%u", m.bit); }
  std::string operator()(const RecordingMessage& m) const {
    return format("recording state=%d stopped=%d time=%ds", m.state, m.stopped, m.seconds);
  }
  std::string operator()(const ReportMessage& m) const {
    return format("report kind=%d percent=%d value=%.2f", m.kind, m.percent, m.value_x100 / 100.0);
  }
  std::string operator()(const TrackingMessage& m) const {
    return format("tracking %s x=%.3f y=%.3f w=%.3f h=%.3f", m.active ? "active" : "inactive", m.x / 65535.0,
                  m.y / 65535.0, m.width / 65535.0, m.height / 65535.0);
  }
  std::string operator()(const OtherMessage& m) const {
    // Length 0 is the placeholder decode_client_frame uses for a frame with no payload.
    if (m.length == 0) return "empty message";
    return format("type %u, %zu bytes, not understood", m.type, m.length);
  }
};

}  // namespace

std::vector<uint8_t> make_client_frame(std::span<const uint8_t> payload, uint8_t flag, uint32_t sequence) {
  // Zero-filled, so the header bytes that nothing writes, 2 and 3, are sent as zero.
  std::vector<uint8_t> frame(kClientHeaderSize + payload.size(), 0);
  frame[0] = kClientMagic;
  frame[1] = flag;
  put_le32(frame.data() + 4, sequence);
  std::copy(payload.begin(), payload.end(), frame.begin() + kClientHeaderSize);
  return frame;
}

std::vector<uint8_t> make_hello(bool only_data) {
  // Two payload bytes: the hello type, then 1 when only_data is set and 0 otherwise.
  const uint8_t payload[] = {kHelloType, static_cast<uint8_t>(only_data ? 1 : 0)};
  return make_client_frame(payload);
}

std::vector<uint8_t> make_goodbye() {
  const uint8_t payload[] = {kGoodbyeType};
  return make_client_frame(payload);
}

std::vector<uint8_t> make_gimbal_speed(uint8_t mode, int16_t pan, int16_t tilt, int16_t dutch) {
  // The aggregate initializer zeroes the remaining six bytes before the speeds are written;
  // negative speeds go out in two's complement through the cast.
  uint8_t payload[8] = {kGimbalSpeedType, mode};
  put_le16(payload + 2, static_cast<uint16_t>(pan));
  put_le16(payload + 4, static_cast<uint16_t>(tilt));
  put_le16(payload + 6, static_cast<uint16_t>(dutch));
  return make_client_frame(payload);
}

std::vector<uint8_t> make_json_command(std::string_view json) {
  // JSON goes out bare with no type byte; a receiver tells it apart by its leading '{', as
  // decode_client_frame does.
  return make_client_frame({reinterpret_cast<const uint8_t*>(json.data()), json.size()});
}

std::optional<ReceivedFrame> decode_client_frame(std::span<const uint8_t> datagram) {
  if (datagram.size() < kClientHeaderSize || datagram[0] != kClientMagic) return std::nullopt;
  // The message starts as an empty placeholder that every branch below replaces.
  ReceivedFrame frame{datagram[1], get_le32(datagram.data() + 4), OtherMessage{0, 0}};
  const uint8_t* payload = datagram.data() + kClientHeaderSize;
  const size_t length = datagram.size() - kClientHeaderSize;
  // The flag is tested first, so a video payload that happens to begin with '{' still counts as
  // video.
  if (frame.flag == kFlagVideo)
    frame.message = VideoMessage{length};
  else if (length == 0)
    frame.message = OtherMessage{0, 0};
  else if (payload[0] == '{')
    frame.message = JsonMessage{std::string(reinterpret_cast<const char*>(payload), length)};
  else
    frame.message = decode_typed(payload, length);
  return frame;
}

std::string describe_message(const ClientMessage& message) { return std::visit(Describer{}, message); }

std::string_view resolution_name(uint8_t code) {
  return field_or(find_resolution_code(code), &ResolutionCode::name, "");
}
int frame_rate_value(uint8_t code) {
  return field_or(find_frame_rate_code(code), &FrameRateCode::frames_per_second, 0);
}
int iso_value(uint8_t code) { return field_or(find_iso_code(code), &IsoCode::iso, 0); }
std::string_view white_balance_name(uint8_t code) {
  return field_or(find_white_balance_code(code), &WhiteBalanceCode::name, "");
}
std::string_view colour_name(uint8_t code) { return field_or(find_colour_code(code), &ColourCode::name, ""); }
std::string_view exposure_mode_name(uint8_t code) {
  return field_or(find_exposure_mode_code(code), &ExposureModeCode::report_name, "");
}
std::string_view photo_format_name(uint8_t code) {
  return field_or(find_photo_format_code(code), &PhotoFormatCode::report_name, "");
}
std::string_view camera_mode_name(uint8_t code) {
  return field_or(find_camera_mode_code(code), &CameraModeCode::name, "");
}
std::string_view rc_state_name(int code) {
  // Negative codes and codes of 7 or more give an empty name.
  return code >= 0 && static_cast<size_t>(code) < std::size(kRcStates) ? kRcStates[code] : std::string_view{};
}
