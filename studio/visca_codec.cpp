/*
 * Decodes VISCA over IP datagrams into requests and encodes the camera's replies.
 * parse_visca_datagram strips the header (type, payload length, sequence number, all big-endian)
 * or accepts a bare VISCA message, and parse_visca_request checks address, terminator and body
 * bytes before handing commands and inquiries to their body parsers. gimbal_speeds maps a drive's
 * speeds onto the gimbal's scale, and visca_framed puts a reply back behind a header.
 */
#include "studio/visca_codec.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint8_t kTerminator = 0xFF;
constexpr uint8_t kCameraReplyAddress = 0x90;  // camera 1: (1 + 8) << 4
constexpr uint8_t kCommandByte = 0x01;
constexpr uint8_t kInquiryByte = 0x09;
constexpr uint8_t kMaxPanSpeed = 0x18;
constexpr uint8_t kMaxTiltSpeed = 0x17;
constexpr int kFullGimbalSpeed = 4000;

uint16_t get_be16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

uint32_t get_be32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

bool starts_with(std::span<const uint8_t> body, std::initializer_list<uint8_t> prefix) {
  return body.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), body.begin());
}

// 1 left / down, 2 right / up, 3 stop, as the protocol numbers them; 0 for
// anything else. `first_is_negative`: pan's 1 is left (negative), tilt's 1 is up.
std::optional<int> direction(uint8_t code, bool first_is_negative) {
  switch (code) {
    case 0x01: return first_is_negative ? -1 : 1;
    case 0x02: return first_is_negative ? 1 : -1;
    case 0x03: return 0;
    default: return std::nullopt;
  }
}

ViscaRequest parse_command(std::span<const uint8_t> body) {
  // Example body 06 01 0C 0A 01 03: pan speed 12, tilt speed 10, pan -1 (left), tilt 0 (stop).
  if (starts_with(body, {0x06, 0x01})) {  // pan-tilt drive: 06 01 VV WW 0p 0q
    if (body.size() != 6) return Malformed{};
    const auto pan = direction(body[4], true), tilt = direction(body[5], false);
    if (!pan || !tilt) return Malformed{};
    // Speeds are clamped, so 0 becomes 1 and anything above the maximum becomes the maximum.
    return PanTiltDrive{std::clamp<uint8_t>(body[2], 1, kMaxPanSpeed), std::clamp<uint8_t>(body[3], 1, kMaxTiltSpeed),
                        *pan, *tilt};
  }
  // Home (06 04) and reset (06 05): both bring the gimbal back to the centre.
  if (starts_with(body, {0x06, 0x04}) || starts_with(body, {0x06, 0x05})) {
    if (body.size() != 2) return Malformed{};
    return PanTiltHome{};
  }
  if (starts_with(body, {0x04, 0x3F})) {  // memory: 04 3F 0x pp
    if (body.size() != 4) return Malformed{};
    switch (body[2]) {
      // The preset number is passed on as sent; its range is left to the caller.
      case 0x00: return PresetReset{body[3]};
      case 0x01: return PresetSet{body[3]};
      case 0x02: return PresetRecall{body[3]};
      default: return Malformed{};
    }
  }
  // An unknown command is answered as not supported, not as malformed.
  return NotSupported{false};
}

ViscaRequest parse_inquiry(std::span<const uint8_t> body) {
  // Each inquiry must be exactly its two-byte body; a longer one is not supported.
  if (body.size() == 2 && starts_with(body, {0x06, 0x12})) return PanTiltPositionInquiry{};
  if (body.size() == 2 && starts_with(body, {0x04, 0x00})) return PowerInquiry{};
  return NotSupported{true};
}

}  // namespace

std::optional<ViscaDatagram> parse_visca_datagram(std::span<const uint8_t> datagram) {
  if (datagram.empty()) return std::nullopt;
  // A first byte 0x8n is a bare message with no header: its type is taken from the second byte and
  // its sequence is 0.
  if ((datagram[0] & 0xF0) == 0x80) {
    const bool inquiry = datagram.size() >= 2 && datagram[1] == kInquiryByte;
    return ViscaDatagram{false, inquiry ? kViscaInquiry : kViscaCommand, 0, datagram};
  }
  // At least one payload byte must follow the header, and the length field must match the payload
  // exactly.
  if (datagram.size() <= kViscaHeaderSize) return std::nullopt;
  const uint16_t length = get_be16(&datagram[2]);
  if (length != datagram.size() - kViscaHeaderSize || length > kViscaMaxMessage) return std::nullopt;
  return ViscaDatagram{true, get_be16(&datagram[0]), get_be32(&datagram[4]), datagram.subspan(kViscaHeaderSize)};
}

ViscaRequest parse_visca_request(std::span<const uint8_t> message) {
  // Three bytes is the smallest message: address, command or inquiry byte and terminator, with an
  // empty body.
  if (message.size() < 3 || message.size() > kViscaMaxMessage) return Malformed{};
  const uint8_t address = message[0];
  if (address < 0x81 || address > 0x88 || message.back() != kTerminator) return Malformed{};
  // The body is everything between the second byte and the terminator.
  const auto body = message.subspan(2, message.size() - 3);
  // Only the terminator may have its top bit set, so such a byte inside the body makes the message
  // malformed.
  if (std::any_of(body.begin(), body.end(), [](uint8_t byte) { return byte > 0x7F; })) return Malformed{};
  if (message[1] == kCommandByte) return parse_command(body);
  if (message[1] == kInquiryByte) return parse_inquiry(body);
  // A second byte that is neither command nor inquiry is not supported.
  return NotSupported{false};
}

GimbalSpeeds gimbal_speeds(const PanTiltDrive& drive) {
  const auto scale = [](uint8_t speed, uint8_t full, int sign) {
    // Example: pan speed 12 of 24 gives 12 × 4000 / 24 = 2000; tilt speed 10 of 23 gives 1739.13,
    // rounded to 1739; the direction's sign, 0 for a stop, multiplies each.
    return static_cast<int16_t>(sign * static_cast<int>(std::lround(speed * double{kFullGimbalSpeed} / full)));
  };
  return {scale(drive.pan_speed, kMaxPanSpeed, drive.pan_direction),
          scale(drive.tilt_speed, kMaxTiltSpeed, drive.tilt_direction)};
}

// Each reply is a fixed message from camera 1's reply address, ended by the terminator.
std::vector<uint8_t> visca_ack() { return {kCameraReplyAddress, 0x41, kTerminator}; }
std::vector<uint8_t> visca_completion() { return {kCameraReplyAddress, 0x51, kTerminator}; }
std::vector<uint8_t> visca_syntax_error() { return {kCameraReplyAddress, 0x60, 0x02, kTerminator}; }
std::vector<uint8_t> visca_not_executable() { return {kCameraReplyAddress, 0x61, 0x41, kTerminator}; }
std::vector<uint8_t> visca_cancelled() { return {kCameraReplyAddress, 0x61, 0x04, kTerminator}; }
std::vector<uint8_t> visca_power_on_reply() { return {kCameraReplyAddress, 0x50, 0x02, kTerminator}; }

std::vector<uint8_t> visca_position_reply(double pan_degrees, double tilt_degrees) {
  std::vector<uint8_t> reply{kCameraReplyAddress, 0x50};
  for (const double degrees : {pan_degrees, tilt_degrees}) {
    // Degrees go out in tenths as a 16-bit two's complement value, clamped so that ten times fits:
    // -42.5 gives -425, 0xFE57, sent as the nibbles 0F 0E 05 07, highest first.
    const auto tenths = static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(degrees, -3276.8, 3276.7) * 10)));
    for (int shift = 12; shift >= 0; shift -= 4) reply.push_back(static_cast<uint8_t>(tenths >> shift & 0x0F));
  }
  reply.push_back(kTerminator);
  return reply;
}

std::vector<uint8_t> visca_framed(uint16_t type, uint32_t sequence, std::span<const uint8_t> message) {
  std::vector<uint8_t> datagram(kViscaHeaderSize + message.size());
  // The header is type, message length and sequence, big-endian; the length field keeps only the
  // low 16 bits of the message size.
  const uint8_t header[kViscaHeaderSize] = {static_cast<uint8_t>(type >> 8),           static_cast<uint8_t>(type),
                                            static_cast<uint8_t>(message.size() >> 8), static_cast<uint8_t>(message.size()),
                                            static_cast<uint8_t>(sequence >> 24),      static_cast<uint8_t>(sequence >> 16),
                                            static_cast<uint8_t>(sequence >> 8),       static_cast<uint8_t>(sequence)};
  std::copy(std::begin(header), std::end(header), datagram.begin());
  std::copy(message.begin(), message.end(), datagram.begin() + kViscaHeaderSize);
  return datagram;
}
