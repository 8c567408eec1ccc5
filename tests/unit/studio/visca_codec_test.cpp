/*
 * Tests the VISCA codec: request parsing, datagram framing, reply building and the mapping of
 * VISCA speeds to gimbal speeds. describe flattens each ViscaRequest variant into one line, so a
 * single table can pair raw message bytes with the parse result. The rows cover direction codes,
 * speed clamping, preset actions, inquiries, unsupported commands, other camera addresses and
 * broken lengths or terminators. Datagram cases cover the 8-byte header form and the bare message
 * form.
 */
#include "studio/visca_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Merges the lambdas into one visitor; std::visit will not compile unless some handler accepts
// every ViscaRequest alternative.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

// One line per request, so a table can say what each message must become.
std::string describe(const ViscaRequest& request) {
  // 64 bytes fits the longest line, a drive with two speeds and two directions; snprintf truncates
  // rather than overruns.
  char text[64];
  std::visit(Overloaded{
                 [&](const PanTiltDrive& d) {
                   // %+d always prints a sign, so the directions read -1, +0 or +1.
                   std::snprintf(text, sizeof text, "drive %d %d %+d %+d", d.pan_speed, d.tilt_speed,
                                 d.pan_direction, d.tilt_direction);
                 },
                 [&](const PanTiltHome&) { std::snprintf(text, sizeof text, "home"); },
                 [&](const PresetSet& p) { std::snprintf(text, sizeof text, "preset set %d", p.number); },
                 [&](const PresetRecall& p) { std::snprintf(text, sizeof text, "preset recall %d", p.number); },
                 [&](const PresetReset& p) { std::snprintf(text, sizeof text, "preset reset %d", p.number); },
                 [&](const PanTiltPositionInquiry&) { std::snprintf(text, sizeof text, "position?"); },
                 [&](const PowerInquiry&) { std::snprintf(text, sizeof text, "power?"); },
                 [&](const NotSupported& n) { std::snprintf(text, sizeof text, n.inquiry ? "unsupported?" : "unsupported"); },
                 [&](const Malformed&) { std::snprintf(text, sizeof text, "malformed"); },
             },
             request);
  return text;
}

struct RequestCase {
  Bytes message;
  const char* expected;
};

// In drive messages byte 4 is pan speed and byte 5 tilt speed. Byte 6 picks pan (01 left -1, 02
// right +1, 03 none) and byte 7 tilt (01 up +1, 02 down -1, 03 none). Speeds clamp to 24 and 23,
// and speed 0 becomes 1. In preset messages byte 4 selects reset, set or recall (00, 01, 02) for
// the number in byte 5.
const RequestCase kRequests[] = {
    {{0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x01, 0x03, 0xFF}, "drive 24 23 -1 +0"},  // left, full speed
    {{0x81, 0x01, 0x06, 0x01, 0x0C, 0x0A, 0x02, 0x01, 0xFF}, "drive 12 10 +1 +1"},  // right and up
    {{0x81, 0x01, 0x06, 0x01, 0x05, 0x05, 0x03, 0x02, 0xFF}, "drive 5 5 +0 -1"},    // down
    {{0x81, 0x01, 0x06, 0x01, 0x05, 0x05, 0x03, 0x03, 0xFF}, "drive 5 5 +0 +0"},    // stop
    {{0x81, 0x01, 0x06, 0x01, 0x7F, 0x7F, 0x01, 0x01, 0xFF}, "drive 24 23 -1 +1"},  // too fast: clamped
    {{0x81, 0x01, 0x06, 0x01, 0x00, 0x00, 0x02, 0x02, 0xFF}, "drive 1 1 +1 -1"},    // 0: the slowest
    {{0x81, 0x01, 0x06, 0x01, 0x05, 0x05, 0x04, 0x03, 0xFF}, "malformed"},          // no such direction
    {{0x81, 0x01, 0x06, 0x01, 0x05, 0x05, 0x03, 0xFF}, "malformed"},                // one byte short
    {{0x81, 0x01, 0x06, 0x04, 0xFF}, "home"},
    {{0x81, 0x01, 0x06, 0x05, 0xFF}, "home"},  // pan-tilt reset
    {{0x81, 0x01, 0x04, 0x3F, 0x01, 0x05, 0xFF}, "preset set 5"},
    {{0x81, 0x01, 0x04, 0x3F, 0x02, 0x7F, 0xFF}, "preset recall 127"},
    {{0x81, 0x01, 0x04, 0x3F, 0x00, 0x00, 0xFF}, "preset reset 0"},
    {{0x81, 0x01, 0x04, 0x3F, 0x03, 0x00, 0xFF}, "malformed"},
    {{0x81, 0x09, 0x06, 0x12, 0xFF}, "position?"},
    {{0x81, 0x09, 0x04, 0x00, 0xFF}, "power?"},
    {{0x81, 0x09, 0x04, 0x47, 0xFF}, "unsupported?"},          // zoom position
    {{0x81, 0x01, 0x04, 0x07, 0x02, 0xFF}, "unsupported"},      // zoom tele
    {{0x81, 0x01, 0x06, 0x02, 0x18, 0x17, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}, "unsupported"},  // absolute move
    {{0x82, 0x01, 0x06, 0x04, 0xFF}, "home"},                   // camera 2's address: one camera here
    {{0x90, 0x41, 0xFF}, "malformed"},                          // a reply, not a request
    {{0x81, 0x01, 0x06, 0x04}, "malformed"},                    // no terminator
    {{0x81, 0x01, 0x06, 0xFF, 0x04, 0xFF}, "malformed"},        // terminator inside
    {{0x81, 0xFF}, "malformed"},
    {{}, "malformed"},
};

// PrintToString puts the offending message bytes in any failure.
TEST(ViscaCodec, RequestsAsTheProtocolWritesThem) {
  for (const RequestCase& c : kRequests) {
    EXPECT_EQ(describe(parse_visca_request(c.message)), c.expected) << ::testing::PrintToString(c.message);
  }
}

// A framed datagram is a 2-byte type, a 2-byte payload length and a 4-byte sequence, all
// big-endian, followed by the message. A bare message gets a type from its second byte (01 command
// 0x0100, 09 inquiry 0x0110) and sequence 0.
TEST(ViscaCodec, DatagramsWithAndWithoutHeader) {
  struct Case {
    Bytes datagram;
    bool valid, has_header;
    uint16_t type;
    uint32_t sequence;
    size_t message_size;
  };
  const Case cases[] = {
      {{0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x01, 0x02, 0x81, 0x01, 0x06, 0x04, 0xFF}, true, true, 0x0100, 0x0102, 5},
      {{0x01, 0x10, 0x00, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x09, 0x06, 0x12, 0xFF}, true, true, 0x0110, 0xFFFFFFFF, 5},
      {{0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}, true, true, 0x0200, 0, 1},
      {{0x81, 0x01, 0x06, 0x04, 0xFF}, true, false, 0x0100, 0, 5},
      {{0x81, 0x09, 0x04, 0x00, 0xFF}, true, false, 0x0110, 0, 5},
      {{0x01, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x81, 0x01, 0x06, 0x04, 0xFF}, false},  // length says 6, 5 came
      {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, false},  // header alone
      {{0x01, 0x00, 0x00, 0x05}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.datagram));
    const auto parsed = parse_visca_datagram(c.datagram);
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (!parsed) continue;
    EXPECT_EQ(parsed->has_header, c.has_header);
    EXPECT_EQ(parsed->type, c.type);
    EXPECT_EQ(parsed->sequence, c.sequence);
    EXPECT_EQ(parsed->message.size(), c.message_size);
  }
}

// Each builder is compared byte for byte with what a camera sends. The position reply writes pan
// and tilt as 16-bit tenths of a degree, one nibble per byte, most significant first.
TEST(ViscaCodec, RepliesAsACameraSendsThem) {
  struct Case {
    Bytes reply, expected;
  };
  const Case cases[] = {
      {visca_ack(), {0x90, 0x41, 0xFF}},
      {visca_completion(), {0x90, 0x51, 0xFF}},
      {visca_syntax_error(), {0x90, 0x60, 0x02, 0xFF}},
      {visca_not_executable(), {0x90, 0x61, 0x41, 0xFF}},
      {visca_cancelled(), {0x90, 0x61, 0x04, 0xFF}},
      {visca_power_on_reply(), {0x90, 0x50, 0x02, 0xFF}},
      // tenths of a degree: 12.5 -> 0x007D; -5 -> -50 -> 0xFFCE
      {visca_position_reply(12.5, -5), {0x90, 0x50, 0x0, 0x0, 0x7, 0xD, 0xF, 0xF, 0xC, 0xE, 0xFF}},
      {visca_position_reply(-204, 0), {0x90, 0x50, 0xF, 0x8, 0x0, 0x8, 0x0, 0x0, 0x0, 0x0, 0xFF}},
      {visca_framed(0x0111, 0x01020304, visca_ack()),
       {0x01, 0x11, 0x00, 0x03, 0x01, 0x02, 0x03, 0x04, 0x90, 0x41, 0xFF}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.reply, c.expected) << ::testing::PrintToString(c.expected);
}

// Speed scales linearly so the VISCA maximum (0x18 pan, 0x17 tilt) gives 4000. Example: 12 of 24
// gives 2000. Speed 1 gives 4000/24 = 166.7, which rounds to 167, and 4000/23 = 173.9, which
// rounds to 174. Direction 0 gives 0 at any speed.
TEST(ViscaCodec, FullVISCASpeedIsTheGimbalsFullSpeed) {
  struct Case {
    PanTiltDrive drive;
    int16_t pan, tilt;
  };
  const Case cases[] = {
      {{0x18, 0x17, -1, +1}, -4000, 4000},
      {{0x18, 0x17, +1, -1}, 4000, -4000},
      {{0x0C, 0x17, +1, 0}, 2000, 0},
      {{0x01, 0x01, -1, -1}, -167, -174},
      {{0x18, 0x17, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    const GimbalSpeeds speeds = gimbal_speeds(c.drive);
    EXPECT_EQ(speeds.pan, c.pan);
    EXPECT_EQ(speeds.tilt, c.tilt);
  }
}

}  // namespace
