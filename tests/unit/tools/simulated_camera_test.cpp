/*
 * Tests the simulated camera. handle_command takes a camera-protocol packet, updates the state and
 * returns a log line, or an empty one for a repeat. next_reports(now) returns the report packets
 * for that moment, built from the state. The tests build commands with make_camera_packet, pick a
 * report by its length and byte 9, and check bytes at fixed offsets. Movement of the simulated
 * gimbal is checked against the heading and tilt it reports.
 */
#include "tools/simulated_camera.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "wire/camera_wire.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes from_hex(const std::string& hex) {
  Bytes bytes;
  std::istringstream in(hex);
  unsigned value;
  while (in >> std::hex >> value) bytes.push_back(static_cast<uint8_t>(value));
  return bytes;
}

// Byte 9 of the packet, which find_report matches on, is the fourth argument here; gimbal commands
// use 0x04 as both receiver and that byte.
Bytes camera_command(uint8_t id, const Bytes& payload, uint8_t sender = 0x02) {
  return make_camera_packet(sender, 0x01, 0x40, 0x02, id, payload);
}
Bytes gimbal_command(uint8_t id, const Bytes& payload) { return make_camera_packet(0x02, 0x04, 0x40, 0x04, id, payload); }

// The first report of the given length and command set, or an empty one.
Bytes find_report(const std::vector<Bytes>& reports, size_t length, uint8_t command_set) {
  // Only length and byte 9 tell reports apart, so the first match wins.
  for (const auto& report : reports)
    if (report.size() == length && report[9] == command_set) return report;
  return {};
}

constexpr uint32_t kStart = 100000;

TEST(SimulatedCamera, CommandsChangeTheReports) {
  struct Case {
    const char* name;
    Bytes command;
    const char* log;
    size_t report_length;  // the report that shows the change
    uint8_t report_set;
    size_t offset;
    Bytes expected;
  };
  // Each row gives the log line, then the report whose bytes at the offset must change. In the
  // length-53 report of set 5, byte 50 is 0 while recording and 1 once stopped. Camera mode is
  // sent from sender 0x09.
  const Case cases[] = {
      {"record start", from_hex("55 0E 04 66 02 01 00 00 40 02 02 01 08 44"), "record start", 53, 5, 50, {0x00}},
      {"ISO 400", camera_command(0x2A, {0x05}), "ISO 400", 107, 2, 16, {0x05}},
      {"EV -1.0", camera_command(0x2E, {0x0D}), "EV -1.0", 107, 2, 17, {0x0D}},
      {"shutter", camera_command(0x28, {0x01, 0x40, 0x9F, 0x00}), "shutter 1/8000", 107, 2, 51, {0x40, 0x9F, 0x00}},
      {"seconds", camera_command(0x28, {0x01, 0x03, 0x00, 0x02}), "shutter 3.2\"", 107, 2, 51, {0x03, 0x00, 0x02}},
      {"white balance", camera_command(0x2C, {0x06, 0x38}), "WB custom 5600K", 107, 2, 34, {0x06, 0x38}},
      {"resolution", camera_command(0x18, {0x0A, 0x07, 0, 0, 0}), "resolution 1920x1080@120", 107, 2, 24,
       {0x0A, 0x07}},
      {"aperture", camera_command(0x26, {0x18, 0x01}), "aperture f/2.80", 107, 2, 49, {0x18, 0x01}},
      {"colour", camera_command(0x42, {0x17}), "colour d-log", 107, 2, 42, {0x17}},
      {"photo format", camera_command(0x16, {0x02}), "photo format jpg+raw", 107, 2, 23, {0x02}},
      {"exposure mode", camera_command(0x1E, {0x04, 0x00}), "video mode manual", 107, 2, 31, {0x04}},
      {"camera mode", camera_command(0x10, {0x00}, 0x09), "mode photo", 62, 2, 15, {0x00}},
      {"tracking", camera_command(0xA6, from_hex("01 00 00 0E 00 00 00 00 3F 00 00 00 3F CD CC CC 3D CD CC 4C 3E")),
       "tracking start 0.50 0.50 0.10 0.20", 36, 2, 16, from_hex("01 01")},
      {"histogram", camera_command(0x60, {0x01}), "histogram on", 77, 2, 11, {}},
  };
  for (const auto& c : cases) {
    // A fresh camera for each row keeps one command from affecting the next row.
    SimulatedCamera camera(kStart);
    EXPECT_EQ(camera.handle_command(c.command, kStart), c.log) << c.name;
    const Bytes report = find_report(camera.next_reports(kStart), c.report_length, c.report_set);
    ASSERT_FALSE(report.empty()) << c.name;
    // Reports must pass the same packet check the real protocol uses.
    ASSERT_TRUE(parse_camera_packet(report)) << c.name;
    EXPECT_EQ(Bytes(report.begin() + c.offset, report.begin() + c.offset + c.expected.size()), c.expected) << c.name;
  }
}

TEST(SimulatedCamera, RefusesBrokenCommands) {
  // The valid record-start packet with its last checksum byte raised by one.
  Bytes bad_crc = from_hex("55 0E 04 66 02 01 00 00 40 02 02 01 08 45");
  struct Case {
    Bytes datagram;
    const char* log_start;
  };
  const Case cases[] = {
      {bad_crc, "refused: not a valid camera packet: 55 0E"},
      {camera_command(0x99, {0x00}), "refused: unknown command"},
      {camera_command(0x10, {0x00}), "refused: malformed command"},     // camera mode comes from sender 0x09
      {camera_command(0x2A, {0x05, 0x00}), "refused: malformed command"},  // one byte too many
  };
  for (const auto& c : cases) {
    SimulatedCamera camera(kStart);
    const std::string log = camera.handle_command(c.datagram, kStart);
    // rfind at position 0 is a starts-with test, since the refusal text goes on with details.
    EXPECT_EQ(log.rfind(c.log_start, 0), 0u) << log;
    // A refused command leaves the defaults, ISO 0 and camera mode 1, untouched.
    EXPECT_EQ(camera.state().settings.iso, 0);
    EXPECT_EQ(camera.state().camera_mode, 1);
  }
}

TEST(SimulatedCamera, RecordingReportsFollowTheRecording) {
  SimulatedCamera camera(kStart);
  EXPECT_TRUE(find_report(camera.next_reports(kStart), 53, 5).empty());  // not recording: no report

  camera.handle_command(camera_command(0x02, {0x01}), kStart);
  const Bytes recording = find_report(camera.next_reports(kStart + 500), 53, 5);
  ASSERT_FALSE(recording.empty());
  // Byte 11 is 1 while recording, and byte 50 is 0 until it stops.
  EXPECT_EQ(recording[11], 1);
  EXPECT_EQ(recording[50], 0);

  EXPECT_EQ(camera.handle_command(camera_command(0x02, {0x00}), kStart + 600), "record stop");
  // Stopping produces its report on the very next call rather than waiting for the report period.
  const Bytes stopped = find_report(camera.next_reports(kStart + 610), 53, 5);  // at once, not on the next period
  ASSERT_FALSE(stopped.empty());
  EXPECT_EQ(stopped[11], 0);
  EXPECT_EQ(stopped[50], 1);
}

TEST(SimulatedCamera, GimbalMovesWithSpeedAndCentres) {
  SimulatedCamera camera(kStart);
  // Speeds are little-endian thousandths: E8 03 is 1000, pan 1.000; 0C FE is -500, tilt -0.500.
  const Bytes pan_full = from_hex("55 14 04 6D 02 04 07 00 40 04 0C E8 03 00 00 0C FE 90 9C 51");
  EXPECT_EQ(camera.handle_command(pan_full, kStart), "gimbal speed pan=1.000 tilt=-0.500 dutch=0.000");
  EXPECT_EQ(camera.handle_command(pan_full, kStart + 30), "");  // repeats are not logged

  const Bytes attitude = find_report(camera.next_reports(kStart + 200), 53, 4);
  ASSERT_FALSE(attitude.empty());
  // Angles are little-endian tenths of a degree: B4 00 is 180 and A6 FF is -90.
  EXPECT_EQ(Bytes(attitude.begin() + 19, attitude.begin() + 21), from_hex("B4 00"));  // heading 18.0 degrees
  EXPECT_EQ(Bytes(attitude.begin() + 11, attitude.begin() + 13), from_hex("A6 FF"));  // tilt -9.0 degrees

  // Without a repeated speed command the gimbal stops, so the heading stays at 18.0.
  camera.next_reports(kStart + 1200);  // speed not repeated: the gimbal has stopped
  EXPECT_DOUBLE_EQ(camera.state().pan, 18.0);

  // Command 0x4C with FE 09 turns to heading -180, reported two seconds later as F8 F8, which is
  // -1800 tenths.
  EXPECT_EQ(camera.handle_command(gimbal_command(0x4C, {0xFE, 0x09}), kStart + 1200),
            "gimbal next position, heading -180");
  const Bytes turned = find_report(camera.next_reports(kStart + 3200), 53, 4);
  ASSERT_FALSE(turned.empty());
  EXPECT_EQ(Bytes(turned.begin() + 19, turned.begin() + 21), from_hex("F8 F8"));  // -180.0 degrees

  // FE 08 centres the gimbal; two seconds later pan and tilt are exactly zero.
  EXPECT_EQ(camera.handle_command(gimbal_command(0x4C, {0xFE, 0x08}), kStart + 3200), "gimbal centre");
  camera.next_reports(kStart + 5200);
  EXPECT_EQ(camera.state().pan, 0.0);
  EXPECT_EQ(camera.state().tilt, 0.0);
}

}  // namespace
