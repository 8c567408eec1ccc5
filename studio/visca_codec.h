// VISCA over IP, the camera side: the 8-byte header that wraps a VISCA
// message on UDP, the commands and inquiries this box understands, and the
// replies a camera sends. Pure functions over bytes, no sockets.
//
// Header (big-endian): bytes 0-1 payload type, 2-3 payload length (1-16),
// 4-7 sequence number; the VISCA message follows. Controllers that send bare
// VISCA (no header) get bare replies.
//
// VISCA message: an address byte (0x81-0x87 from a controller to camera 1-7,
// 0x90 from camera 1 back), a body, the terminator 0xFF. Data bytes are
// 0x00-0x7F, so 0xFF never appears inside a message.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

inline constexpr uint16_t kViscaCommand = 0x0100;
inline constexpr uint16_t kViscaInquiry = 0x0110;
inline constexpr uint16_t kViscaReply = 0x0111;
inline constexpr uint16_t kViscaControl = 0x0200;
inline constexpr uint16_t kViscaControlReply = 0x0201;
inline constexpr size_t kViscaHeaderSize = 8;
inline constexpr size_t kViscaMaxMessage = 16;

struct ViscaDatagram {
  bool has_header;
  uint16_t type;      // from the header; for bare VISCA: command or inquiry by its second byte
  uint32_t sequence;  // 0 for bare VISCA
  std::span<const uint8_t> message;
};

// Nothing when the datagram is neither a well-formed header with its whole
// payload nor bare VISCA (first byte 0x8n).
std::optional<ViscaDatagram> parse_visca_datagram(std::span<const uint8_t> datagram);

// Speeds as the protocol gives them: pan 0x01-0x18, tilt 0x01-0x17 (larger
// values are clamped, 0 counts as the slowest); direction -1, 0 (stop), +1
// with +1 meaning right for pan and up for tilt.
struct PanTiltDrive {
  uint8_t pan_speed, tilt_speed;
  int pan_direction, tilt_direction;
};
struct PanTiltHome {};
struct PresetSet {
  uint8_t number;
};
struct PresetRecall {
  uint8_t number;
};
struct PresetReset {
  uint8_t number;
};
struct PanTiltPositionInquiry {};
struct PowerInquiry {};
// Well formed, but nothing this camera does (zoom, focus, absolute moves, ...).
struct NotSupported {
  bool inquiry;
};
// Not VISCA: no address byte, no terminator, or bad values in a known command.
struct Malformed {};

using ViscaRequest = std::variant<PanTiltDrive, PanTiltHome, PresetSet, PresetRecall, PresetReset,
                                  PanTiltPositionInquiry, PowerInquiry, NotSupported, Malformed>;

ViscaRequest parse_visca_request(std::span<const uint8_t> message);

// Gimbal speeds of the viewers' gimbal speed message (4000 = full speed) for
// a drive: full VISCA speed on an axis is the gimbal's full speed.
struct GimbalSpeeds {
  int16_t pan, tilt;
};
GimbalSpeeds gimbal_speeds(const PanTiltDrive& drive);

// Replies of camera 1, socket 1.
std::vector<uint8_t> visca_ack();             // 90 41 FF
std::vector<uint8_t> visca_completion();      // 90 51 FF
std::vector<uint8_t> visca_syntax_error();    // 90 60 02 FF
std::vector<uint8_t> visca_not_executable();  // 90 61 41 FF
std::vector<uint8_t> visca_cancelled();       // 90 61 04 FF: another command took over
// 90 50 0p 0p 0p 0p 0t 0t 0t 0t FF: pan and tilt in tenths of a degree, each a
// signed 16-bit value spread over four nibbles, most significant first.
std::vector<uint8_t> visca_position_reply(double pan_degrees, double tilt_degrees);
std::vector<uint8_t> visca_power_on_reply();  // 90 50 02 FF

// The message wrapped in a header of the given type and sequence number.
std::vector<uint8_t> visca_framed(uint16_t type, uint32_t sequence, std::span<const uint8_t> message);
