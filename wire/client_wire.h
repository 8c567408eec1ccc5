// The viewer application's side of the client protocol on UDP port 4242: the
// frames a viewer sends to camhub, and the decoding of every message camhub
// broadcasts. Shared by the tests and the demo tools.
//
// Frame (both directions): byte 0 magic 0x42 ("B"), byte 1 flag (1 = forwarded
// video), bytes 2-3 zero, bytes 4-7 sequence number (u32 little-endian), bytes
// 8-11 zero, then the payload.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/camera_codes.h"


inline constexpr uint8_t kClientMagic = 0x42;
inline constexpr size_t kClientHeaderSize = 12;

// Payload type bytes of the messages a viewer sends.
inline constexpr uint8_t kHelloType = 0;
inline constexpr uint8_t kGoodbyeType = 1;
inline constexpr uint8_t kGimbalSpeedType = 5;

// --- Frames a viewer sends ---------------------------------------------------

std::vector<uint8_t> make_client_frame(std::span<const uint8_t> payload, uint8_t flag = 0, uint32_t sequence = 0);
// Hello / keep-alive; camhub drops a client that sends none for 5 s.
std::vector<uint8_t> make_hello(bool only_data = false);
std::vector<uint8_t> make_goodbye();
// Speeds as viewers send them: 4000 is full speed (camhub scales by 0.00025);
// mode 1 is the one camhub acts on.
std::vector<uint8_t> make_gimbal_speed(uint8_t mode, int16_t pan, int16_t tilt, int16_t dutch);
// The JSON text travels as the payload itself, without a terminating NUL.
std::vector<uint8_t> make_json_command(std::string_view json);

// --- Messages camhub sends ---------------------------------------------------

struct VideoMessage {  // flag 1: a video datagram forwarded unchanged
  size_t bytes;
};
struct JsonMessage {  // payload starting with "{": configuration report, Wi-Fi scan result
  std::string text;
};
struct AttitudeMessage {  // type 0: gimbal angles in hundredths of a degree
  int16_t c_x100, a_x100, b_x100;
};
struct SettingsMessage {  // type 2, 31 bytes
  uint8_t exposure_mode;
  uint8_t byte_2;
  uint8_t colour;
  int8_t ev_x10;
  uint8_t white_balance;
  uint8_t resolution;
  uint8_t frame_rate;
  uint8_t byte_9;
  uint16_t word_10;
  uint32_t value_12;  // 24-bit
  uint8_t byte_15;
  uint8_t iso;
  uint16_t word_17;
  uint8_t byte_20;
  uint32_t shutter_code;  // 24-bit: low, middle, high byte
  uint8_t photo_format;
};
struct LinkMessage {  // type 5: source 0 = telemetry, 1 = video
  uint8_t source;
  bool connected;
};
struct SystemMessage {  // type 6
  uint8_t flags;        // bit 0 always, 1 access point, 2 HDMI, 4 telemetry link
  uint8_t clients;
  int8_t rc_state;
};
struct ModeMessage {  // type 7, 24 bytes
  uint8_t mode;
  uint8_t byte_2;
  std::array<uint32_t, 3> counters;
  uint16_t value;
  uint8_t byte_21, byte_22, byte_23;
};
struct OrientationLockMessage {  // type 8
  bool locked;
};
struct AnglesMessage {  // type 10: gimbal angles in whole degrees
  int16_t c, a, b;
};
struct VersionMessage {  // type 11
  uint8_t major, minor, patch, build;
};
struct FractionsMessage {  // type 13: two fractions x 10000 and a report byte
  int16_t f_x10000, g_x10000, byte_value;
};
struct HistogramMessage {  // type 14
  std::array<uint8_t, 64> bins;
};
struct RcMessage {  // type 15
  int8_t state;
  uint8_t channel_count;
  std::array<uint16_t, 32> channels;
};
struct StatusBitMessage {  // type 16
  uint8_t bit;
};
struct RecordingMessage {  // type 19
  int16_t state, stopped, seconds;
};
struct ReportMessage {  // type 20: report kind, percentage, value x 100
  int16_t kind, percent, value_x100;
};
struct TrackingMessage {  // type 21: rectangle as fractions x 65535
  bool active;
  uint16_t x, y, width, height;
};
// Any payload this side does not understand: an unknown type, or one too short
// for its type. Kept so that a viewer can still show that something arrived.
struct OtherMessage {
  uint8_t type;  // 0 when the payload is empty
  size_t length;
};

using ClientMessage =
    std::variant<VideoMessage, JsonMessage, AttitudeMessage, SettingsMessage, LinkMessage, SystemMessage,
                 ModeMessage, OrientationLockMessage, AnglesMessage, VersionMessage, FractionsMessage,
                 HistogramMessage, RcMessage, StatusBitMessage, RecordingMessage, ReportMessage, TrackingMessage,
                 OtherMessage>;

struct ReceivedFrame {
  uint8_t flag;
  uint32_t sequence;
  ClientMessage message;
};

// Decodes one datagram received from camhub; nothing when it is shorter than
// the header or does not start with the magic byte.
std::optional<ReceivedFrame> decode_client_frame(std::span<const uint8_t> datagram);

// One line of human text for a message, without a newline, for example
// "link telemetry=connected" or "system flags=0x01 clients=1 rc=0".
std::string describe_message(const ClientMessage& message);

// --- Names of the camera's setting codes, as the viewer shows them -----------
// From the protocol's tables (protocol/camera_codes.h, which also gives
// shutter_text for the 24-bit shutter code).

std::string_view resolution_name(uint8_t code);  // "" when unknown
int frame_rate_value(uint8_t code);               // 0 when unknown
int iso_value(uint8_t code);                      // 0 for auto or unknown
std::string_view white_balance_name(uint8_t code);
std::string_view colour_name(uint8_t code);
std::string_view exposure_mode_name(uint8_t code);
std::string_view photo_format_name(uint8_t code);
std::string_view camera_mode_name(uint8_t code);
// The RC receiver's state as in the system and RC messages: "no signal",
// "calibrating", ..., "active"; "" when unknown.
std::string_view rc_state_name(int code);
