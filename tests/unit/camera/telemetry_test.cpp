/*
 * Tests the camera telemetry decoder: a datagram is scanned for whole camera packets, each
 * accepted report is written into the status block, and a message goes to the clients through the
 * sink. The fixture wires the decoder to a zeroed status block, a recording sink and a camera
 * command path that ends in a recording port, so a test can check status bytes, client messages
 * and any packets sent back to the camera. Status fields are addressed by raw byte offset through
 * write and read. The last two tests follow how tracking is restored after it is lost, and how a
 * viewer's stop command stops that restore.
 */
#include "camhub/camera/telemetry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "camhub/camera/commands.h"
#include "camhub/camera/dispatcher.h"
#include "camhub/camera/packet.h"
#include "wire/camera_wire.h"
#include "tests/support/recording_port.h"
#include "tests/support/recording_sink.h"
#include "tests/support/log_capture.h"

namespace {

// Every log line of this test program is read here, not on the terminal.
LogCapture log_lines;

using Bytes = std::vector<uint8_t>;

// The terminating NUL is part of the bytes, so comparing a status text field this way also checks
// that the text ends where expected.
Bytes text(const char* value) { return Bytes(value, value + std::strlen(value) + 1); }

// Used to build the expected bytes of double fields in the status block, which are then compared
// byte for byte.
Bytes le_double(double value) {
  Bytes bytes(8);
  std::memcpy(bytes.data(), &value, 8);  // little-endian hosts only, like the box
  return bytes;
}

// Concatenates the parts in the order given; used both for datagrams that hold several packets and
// for runs of adjacent status fields.
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Fixed scan time, so timestamps stored by the decoder can be expected as le32(kNow).
constexpr uint32_t kNow = 100000;

// Camera commands pass through link to port, and their sleep action does nothing, so a restore
// sends its packets without waiting.
struct TelemetryTest : testing::Test {
  StatusBlock status{};
  RecordingSink sink;
  RecordingPort port;
  CameraLink link{port};
  CameraCommands commands{link, [](uint32_t) {}};
  TelemetryDecoder decoder{status, sink, commands};

  // Every scan uses kNow unless a step gives its own time, which the tracking-restore tests rely
  // on.
  void scan(const Bytes& datagram, uint32_t now = kNow) { decoder.scan_datagram(datagram.data(), datagram.size(), now); }

  // Copies the bytes straight into the status block at the given offset, so cases can set up a
  // field by its offset alone.
  void write(const PacketBytes& field) {
    std::memcpy(reinterpret_cast<uint8_t*>(&status) + field.offset, field.bytes.data(), field.bytes.size());
  }
  // Returns exactly as many bytes as field.bytes holds; only the length of the expected value is
  // taken from it, never its content.
  Bytes read(const PacketBytes& field) const {
    const auto* at = reinterpret_cast<const uint8_t*>(&status) + field.offset;
    return Bytes(at, at + field.bytes.size());
  }

  // The first payload byte identifies each client message; at(0) throws on an empty payload rather
  // than reading past it.
  std::vector<uint8_t> message_types() const {
    std::vector<uint8_t> types;
    for (const auto& payload : sink.payloads()) types.push_back(payload.at(0));
    return types;
  }
};

// A tracking report (message 21) and a mode report (message 7) tell which
// packets a scan decoded, and in which order.
const Bytes kTracking = make_camera_report(36, 2, {});
// Only the first byte of each resulting message is checked, so these reports carry no set fields.
const Bytes kMode = make_camera_report(62, 2, {});

// Inverting the final byte makes the packet's check fail while keeping its length, so the scan can
// still skip it as a whole.
Bytes with_bad_crc(Bytes packet) {
  packet.back() ^= 0xFF;
  return packet;
}

TEST_F(TelemetryTest, ScanFindsEveryWholePacketWithAGoodChecksum) {
  struct Case {
    const char* name;
    Bytes datagram;
    std::vector<uint8_t> types;
  };
  // Only the first 40 bytes of the mode report, so the length it declares runs past the end of the
  // datagram.
  const Bytes cut_mode(kMode.begin(), kMode.begin() + 40);
  // A candidate whose checksum fails is skipped by its length, so a packet
  // inside its payload is not decoded.
  const Bytes bad_with_inner_packet = with_bad_crc(make_camera_report(107, 2, {{20, kTracking}}));
  // A 287-byte payload alone already makes the packet longer than 255 bytes.
  const Bytes too_long = make_camera_packet(0x01, 0x02, 0x00, 2, 0, Bytes(300 - 13, 0x00));
  const Case cases[] = {
      {"one report filling the datagram", kTracking, {21}},
      {"two back-to-back reports filling the datagram", join({kTracking, kMode}), {21, 7}},
      {"bad checksum skipped whole", join({bad_with_inner_packet, kMode}), {7}},
      {"leading garbage skipped byte by byte", join({{0x01, 0x02, 0x55, 0x00, 0xFF}, kTracking}), {21}},
      {"packet cut by the datagram end", join({kTracking, cut_mode}), {21}},
      {"a length running past the end stops the scan", join({{0x55, 0xF0}, kTracking}), {}},
      {"a packet longer than 255 bytes is not recognised", too_long, {}},
      {"a lone start byte", {0x55}, {}},
  };
  // The sink is cleared for each case, so the message types listed belong to that datagram only,
  // in decoding order.
  for (const auto& c : cases) {
    sink.clear();
    scan(c.datagram);
    EXPECT_EQ(message_types(), c.types) << c.name;
  }
}

// Each case starts from a zeroed status block; only the offsets listed in after are checked, and
// messages must match in full and in order.
struct ReportCase {
  const char* name;
  std::vector<PacketBytes> before;  // status block bytes set beforehand
  Bytes packet;
  std::vector<PacketBytes> after;  // status block bytes expected afterwards
  std::vector<Bytes> messages;
};

// Offsets index the raw StatusBlock. For example, the active tracking report expects le32(kNow) at
// 876, which shows the decoder stamps that field with the scan time; the inactive one clears the
// byte at 880 that was set to 1 beforehand.
const ReportCase kReports[] = {
    {"17-byte report", {}, make_camera_report(17, 4, {{11, {0x02}}}), {{631, {1}}}, {}},
    {"17-byte report of another set is ignored", {}, make_camera_report(17, 2, {{11, {0x02}}}), {{631, {0}}}, {}},
    {"30-byte report", {}, make_camera_report(30, 7, {{24, {0}}, {27, {0x2A}}}), {{629, {1, 0x2A}}}, {}},
    {"tracking report, inactive with fractions out of range",
     {{880, {1}}},
     make_camera_report(36, 2, {{16, {1, 0}}, {18, le_float(-0.5f)}, {22, le_float(2.0f)}}),
     {{880, {0}}},
     {{0x15, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x00}}},
    {"tracking report, active",
     {},
     make_camera_report(36, 2,
                        {{16, {1, 1}}, {18, le_float(0.5f)}, {22, le_float(0.25f)}, {26, le_float(0.125f)},
                         {30, le_float(1.0f)}}),
     {{860, join({le_float(0.5f), le_float(0.25f), le_float(0.125f), le_float(1.0f)})},
      {876, le32(kNow)},
      {880, {1}}},
     {{0x15, 0x01, 0xFF, 0x7F, 0xFF, 0x3F, 0xFF, 0x1F, 0xFF, 0xFF}}},
    {"attitude report",
     {},
     make_camera_report(53, 4, {{11, le16(static_cast<uint16_t>(-1234))}, {13, le16(905)}, {19, le16(57)}}),
     {{622, {0x05, 0x00, 0x85, 0xFF, 0x5A, 0x00, 0x01}}},
     {{0x00, 0xF4, 0x01, 0xF4, 0xCF, 0x28, 0x23},
      {0x0A, 0x05, 0x00, 0x85, 0xFF, 0x5A, 0x00},
      {0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}},
    {"57-byte attitude report: words cut to 16 bits, orientation locked",
     {{1016, {1}}},
     make_camera_report(57, 4, {{11, le16(0x8000)}, {19, le16(32767)}, {34, {1}}}),
     {{622, {0xCC, 0x0C, 0x34, 0xF3, 0x00, 0x00, 0x00}}},
     {{0x00, 0xB0, 0xFF, 0x50, 0x00, 0x00, 0x00},
      {0x0A, 0xCC, 0x0C, 0x34, 0xF3, 0x00, 0x00},
      {0x08, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}}},
    {"53-byte report of another set is ignored",
     {},
     make_camera_report(53, 2, {{11, {1}}, {19, le16(57)}}),
     {{622, {0, 0}}, {632, {0}}},
     {}},
    {"recording report, stopped",
     {{634, {2, 0}}, {636, join({le32(90000), le32(20000)})}},
     make_camera_report(53, 5, {{11, {3}}, {50, {1}}}),
     {{632, {3, 1, 0, 0}}, {636, join({le32(0), le32(0)})}},
     {{0x13, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00}}},
    {"recording report, first state only remembered",
     {},
     make_camera_report(53, 5, {{11, {2}}}),
     {{632, {2, 0, 2}}, {636, join({le32(0), le32(0)})}},
     {}},
    {"recording report, first change starts the clock",
     {{634, {1}}},
     make_camera_report(57, 5, {{11, {2}}}),
     {{634, {2}}, {636, join({le32(kNow), le32(0)})}},
     {{0x13, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}}},
    {"recording report, later change counts state times elapsed",
     {{634, {1}}, {636, le32(kNow - 10000)}},
     make_camera_report(53, 5, {{11, {2}}}),
     {{634, {2}}, {636, join({le32(kNow), le32(20000)})}},
     {{0x13, 0x02, 0x00, 0x00, 0x00, 0x14, 0x00}}},
    {"recording report, same state",
     {{634, {2}}, {636, join({le32(kNow - 10000), le32(20000)})}},
     make_camera_report(53, 5, {{11, {2}}}),
     {{634, {2}}, {636, join({le32(kNow - 10000), le32(20000)})}},
     {{0x13, 0x02, 0x00, 0x00, 0x00, 0x14, 0x00}}},
    {"58-byte report",
     {},
     make_camera_report(58, 0,
                        {{11, {0x85}}, {12, le16(200)}, {14, le16(50)}, {16, le_float(1.234f)},
                         {24, le_float(0.5f)}, {28, le_float(0.25f)}, {32, {0x03}}, {42, {0x07}}}),
     {{821, {1, 1, 1, 1, 25}}, {832, join({le_double(123 * 0.01), le_double(0.5), le_double(0.25)})}, {856, {1}}},
     {{0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0x14, 0x01, 0x00, 0x19, 0x00, 0x7B, 0x00},
      {0x0D, 0x88, 0x13, 0xC4, 0x09, 0x07, 0x00}}},
    {"58-byte report without a divisor or a value",
     {{825, {77}}},
     make_camera_report(58, 0, {{11, {0x86}}, {14, le16(50)}, {16, le_float(std::numeric_limits<float>::quiet_NaN())}}),
     {{821, {1, 0, 2, 1, 0}}, {832, le_double(0)}},
     {{0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}},
    {"mode report",
     {},
     make_camera_report(62, 2,
                        {{11, {0x11}}, {13, {0x13}}, {15, {1}}, {20, le32(0x04030201)}, {24, le32(100000)},
                         {28, le32(7)}, {40, le16(0x1234)}, {42, {0x2A}}, {44, {0x2C}}}),
     {{644, join({{1}, text("video")})},
      {789, {0, 0, 0, 0x11, 0x2A, 0x13}},
      {796, join({le32(0x04030201), le32(100000), le32(7), le16(0x1234)})}},
     {{0x07, 0x01, 0x11, 0x01, 0x02, 0x03, 0x04, 0xA0, 0x86, 0x01, 0x00, 0x07,
       0x00, 0x00, 0x00, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00, 0x2A, 0x13, 0x2C}}},
    {"mode report with a mode past the table",
     {{645, text("video")}},
     make_camera_report(62, 2, {{15, {9}}}),
     {{644, {9, 0}}},
     {Bytes{0x07, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}},
    {"settings report, 4K",
     {},
     make_camera_report(107, 2,
                        {{13, {0x01, 0x02, 0x03}}, {16, {4}}, {17, {13}}, {21, {0x15}}, {23, {1}}, {24, {22}},
                         {25, {6}}, {31, {4}}, {34, {1}}, {35, {0x32}}, {42, {23}}, {43, {0x2B}},
                         {49, join({le16(560), {0x02, 0x00, 0x00}, le16(0x0102)})}, {67, {0x43}}}),
     {{655, join({{4}, text("M")})},
      {676, join({{22}, text("4K")})},
      {688, join({le16(4096), le16(2160), {6, 0}, le16(60), {1}, text("sunny")})},
      {718, le16(5000)},
      {720, join({le_double(560 * 0.01), le16(0x0102), le16(200), le16(4)})},
      {736, join({le32(0x030201), le32(2), text("2\"")})},
      {754, {13}},
      {760, join({le_double(-1.0), {23}, text("d-log")})},
      {789, {0x43, 0x15, 0x2B}},
      {810, join({{1}, text("JPG")})}},
     {{0x02, 0x04, 0x15, 0x00, 0x17, 0xF6, 0x01, 0x16, 0x06, 0x32, 0x02, 0x01, 0x01, 0x02, 0x03, 0x43,
       0x04, 0x30, 0x02, 0x00, 0x2B, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}},
    {"settings report, codes past the tables",
     {{656, text("M")}, {677, text("4K")}, {697, text("sunny")}, {744, text("9\"")}, {769, text("d-log")},
      {811, text("JPG")}},
     make_camera_report(107, 2,
                        {{16, {12}}, {17, {26}}, {23, {3}}, {24, {5}}, {25, {9}}, {31, {5}}, {34, {7}}, {42, {62}},
                         {51, {0x01, 0x00, 0x05}}}),
     {{655, join({{5}, text("")})},
      {676, join({{5}, text("")})},
      {688, join({le16(0), le16(0), {9, 0}, le16(0), {7}, text("")})},
      {730, join({le16(0), le16(12)})},
      {744, text("1.5\"")},
      {754, {26}},
      {760, join({le_double(0.0), {62}, text("")})},
      {810, join({{3}, text("")})}},
     {{0x02, 0x05, 0x00, 0x00, 0x3E, 0x00, 0x07, 0x05, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
       0x0C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x05, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}},
    {"report of an unknown length is ignored", {}, make_camera_report(40, 4, {{11, {0xFF}}}), {}, {}},
};

// The status block is reset for each case so that state left by one report, such as a previous
// recording state, cannot change the next.
TEST_F(TelemetryTest, ReportsFillTheStatusBlockAndTellTheClients) {
  for (const auto& c : kReports) {
    status = StatusBlock{};
    sink.clear();
    for (const auto& field : c.before) write(field);
    log_lines.take_err();
    scan(c.packet);
    // Decoding a report should log nothing; the restore tests are the only ones that expect log
    // lines.
    EXPECT_EQ(log_lines.take_err(), "") << c.name;
    for (const auto& field : c.after) EXPECT_EQ(read(field), field.bytes) << c.name << " at " << field.offset;
    EXPECT_EQ(sink.payloads(), c.messages) << c.name;
    for (const auto& message : sink.messages()) EXPECT_EQ(message.flag, kFlagMessage) << c.name;
  }
  // None of these reports may send anything to the camera.
  EXPECT_TRUE(port.take().empty());
}

TEST_F(TelemetryTest, HistogramReportIsCopiedAndForwarded) {
  Bytes histogram(64);
  // Values 0xC0 to 0xFF, all different, so a shifted or partial copy would show in the comparison.
  for (size_t i = 0; i < histogram.size(); ++i) histogram[i] = static_cast<uint8_t>(0xC0 + i);
  scan(make_camera_report(77, 2, {{11, histogram}}));
  EXPECT_EQ(read({881, histogram}), histogram);
  EXPECT_EQ(read({1012, le32(kNow)}), le32(kNow));
  // The forwarded message is the type byte 0x0E followed by the 64 bytes unchanged.
  EXPECT_EQ(sink.payloads(), std::vector<Bytes>{join({{0x0E}, histogram})});
}

TEST_F(TelemetryTest, ShutterCodesBecomeTexts) {
  struct Case {
    Bytes code;  // low, middle, high byte
    const char* text;
  };
  const Case cases[] = {
      {{0x02, 0x00, 0x00}, "2\""},
      {{0x01, 0x00, 0x05}, "1.5\""},
      {{0x40, 0x9F, 0x00}, "1/8000 "},
      {{0x40, 0x9F, 0x05}, "1/8000.5 "},
      {{0x80, 0x80, 0x00}, "1/128 "},
      {{0x40, 0x1F, 0x00}, ""},  // a middle byte of 1-127 has no text form
      {{0xFF, 0xFF, 0xFF}, "1/32767.2"},  // the longest form, cut to the field
  };
  for (const auto& c : cases) {
    status = StatusBlock{};
    sink.clear();
    // The text field is filled with garbage first, so the empty expected text proves the decoder
    // overwrites the field rather than leaving it untouched.
    write({744, text("garbage")});
    scan(make_camera_report(107, 2, {{51, c.code}}));
    EXPECT_STREQ(status.shutter_text, c.text) << c.text;
    // The three raw code bytes are also kept at offset 740 in the order received.
    EXPECT_EQ(read({740, c.code}), c.code) << c.text;
    const auto messages = sink.payloads();
    ASSERT_EQ(messages.size(), 1u);
    // Bytes 21 to 23 of the settings message echo the raw shutter code.
    EXPECT_EQ(Bytes(messages[0].begin() + 21, messages[0].begin() + 24), c.code) << c.text;
  }
}

// Tracking reports at the given time, active or not, with the target at x, y.
Bytes tracking_report(bool active, float x, float y) {
  // Both flag bytes at 16 and 17 carry the same active value.
  return make_camera_report(36, 2,
                            {{16, {active, active}}, {18, le_float(x)}, {22, le_float(y)}, {26, le_float(0.05f)},
                             {30, le_float(0.05f)}});
}

// Trace: tracking is active at 1000, then lost; at 2000 and 3000 the wait is 1000 and 2000 ms and
// nothing happens; at 3001 it is 2001, so the restore goes only once more than 2000 ms have
// passed. At 3500 it is sent again. An active report at 4000 resets the count, so 4100 shows 100.
TEST_F(TelemetryTest, LostTrackingIsRestoredAtTheLastTargetAfterTwoSeconds) {
  struct Step {
    uint32_t now;
    bool active;
    const char* log;
    bool restores;
  };
  const Step steps[] = {
      {500, false, "", false},  // never active yet: nothing to restore
      {1000, true, "", false},
      {2000, false, "Waiting restore tracking 1000...\n", false},
      {3000, false, "Waiting restore tracking 2000...\n", false},
      {3001, false,
       "Waiting restore tracking 2001...\nRestore tracking...\nStop tracking\nStart tracking 0.4 0.6 0.1 0.2\n", true},
      {3500, false,
       "Waiting restore tracking 2500...\nRestore tracking...\nStop tracking\nStart tracking 0.4 0.6 0.1 0.2\n", true},
      {4000, true, "", false},
      {4100, false, "Waiting restore tracking 100...\n", false},
  };
  for (const auto& step : steps) {
    // The target moves while lost; the restore goes to where it was last tracked.
    const float x = step.active ? 0.4f : 0.9f;
    const float y = step.active ? 0.6f : 0.9f;
    log_lines.take_err();
    scan(tracking_report(step.active, x, y), step.now);
    EXPECT_EQ(log_lines.take_err(), step.log) << step.now;

    // take() empties the port, so each step sees only the packets its own scan caused.
    const auto sent = port.take();
    if (!step.restores) {
      EXPECT_TRUE(sent.empty()) << step.now;
      continue;
    }
    // A restore is a stop command followed by a start command, both with command id 0xA6.
    ASSERT_EQ(sent.size(), 2u) << step.now;
    const auto stop = parse_camera_packet(sent[0]);
    const auto start = parse_camera_packet(sent[1]);
    ASSERT_TRUE(stop && start) << step.now;
    EXPECT_EQ(stop->command_id, 0xA6);
    EXPECT_EQ(stop->payload, Bytes(21, 0x00));
    EXPECT_EQ(start->command_id, 0xA6);
    EXPECT_EQ(start->payload, join({{0x01, 0x00, 0x00, 0x0E, 0x00}, le_float(0.4f), le_float(0.6f), le_float(0.1f),
                                    le_float(0.2f)}));
  }
}

// A viewer's stop is the user's choice: the restore must not undo it, not even
// after a report still in flight shows tracking active.
TEST_F(TelemetryTest, UserStopEndsTheRestoreUntilTrackingIsStartedAgain) {
  // The dispatcher shares the decoder's tracking-restore state, so its tracking commands change
  // what later scans do.
  ConfigRecord config{};
  GimbalSpeedState gimbal{commands, config, status};
  CameraDispatcher dispatcher{commands, gimbal, status, decoder.tracking_restore(), [](uint32_t) {}};
  struct Step {
    uint32_t now;
    const char* command;  // dispatched before the report, or nullptr
    bool active;
    bool restores;
  };
  // Trace: the stop at 1100 comes while reports still show tracking active; losses at 3500 and
  // 9000 are well past 2000 ms yet restore nothing. The start at 9100 re-arms the restore: active
  // at 9200, lost at 11201 after 2001 ms, so a restore follows.
  const Step steps[] = {
      {1000, nullptr, true, false},
      {1100, R"({"cmd":"tracking","param":"stop"})", true, false},  // in flight
      {3500, nullptr, false, false},
      {9000, nullptr, false, false},
      {9100, R"({"cmd":"tracking","param":"start","value1":"0.4","value2":"0.6","value3":"0.1","value4":"0.2"})",
       false, false},
      {9200, nullptr, true, false},
      {11201, nullptr, false, true},
  };
  for (const auto& step : steps) {
    if (step.command != nullptr) dispatcher.dispatch_camera_command(JsonCommand(step.command));
    // Clears the packets the dispatcher itself sent, so only packets sent by the decoder's restore
    // are counted.
    port.take();
    log_lines.take_err();
    scan(tracking_report(step.active, 0.4f, 0.6f), step.now);
    // Only whether a restore began is checked here, not the full log text.
    EXPECT_EQ(log_lines.take_err().find("Restore tracking...") != std::string::npos, step.restores) << step.now;
    EXPECT_EQ(port.take().size(), step.restores ? 2u : 0u) << step.now;
  }
}

}  // namespace
