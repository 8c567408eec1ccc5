/*
 * Checks the camera packet layer: the CRC8 and CRC16 functions against fixed values, the prebuilt
 * headers, complete packets built by CameraCommands over a CameraLink, and the link's 16-bit
 * sequence counter. A packet starts with 0x55, then a little-endian word holding the length in its
 * low bits with bit 10 set, then a CRC8 over those three bytes. It carries its sequence
 * little-endian at bytes 6 and 7, and its last two bytes hold a CRC16 over everything before them.
 * Finishing a packet takes a sequence number whether or not it is sent, and concurrent senders get
 * distinct numbers.
 */
#include "camhub/camera/packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <thread>
#include <vector>

#include "camhub/camera/commands.h"
#include "common/little_endian.h"
#include "tests/support/recording_port.h"
#include "tests/support/log_capture.h"

namespace {

// Every log line of this test program is read here, not on the terminal.
LogCapture log_lines;

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

struct Crc8Case {
  Bytes input;
  uint8_t crc;
};
struct Crc16Case {
  Bytes input;
  uint16_t crc;
};

// The third CRC8 input is the record-start header, whose CRC8 0x66 is that packet's fourth byte.
// The third CRC16 input is the same packet without its last two bytes, which hold 0x4408 as 08 44.
TEST(CameraCrc, CheckValues) {
  const Crc8Case crc8_cases[] = {
      {{}, 0x77},
      {bytes_of("abc"), 0xD7},
      {{0x55, 0x0E, 0x04}, 0x66},
  };
  for (const auto& c : crc8_cases) EXPECT_EQ(camera_crc8(c.input.data(), c.input.size()), c.crc) << c.input.size();
  const Crc16Case crc16_cases[] = {
      {{}, 0x3692},
      {bytes_of("abc"), 0x865A},
      {{0x55, 0x0E, 0x04, 0x66, 0x02, 0x01, 0x00, 0x00, 0x40, 0x02, 0x02, 0x01}, 0x4408},
  };
  for (const auto& c : crc16_cases) EXPECT_EQ(camera_crc16(c.input.data(), c.input.size()), c.crc) << c.input.size();
}

TEST(CameraPacketHeaders, EveryHeaderCarriesItsLengthVersionAndCrc8) {
  for (const auto& header : kCameraPacketHeaders) {
    EXPECT_EQ(header.bytes[0], 0x55);
    // For the record-start header bytes 0x0E, 0x04, this is 0x040E = 1024 | 14, matching that
    // packet's 14 bytes.
    EXPECT_EQ(get_le16(&header.bytes[1]), (1u << 10) | header.length) << int(header.length);
    EXPECT_EQ(camera_crc8(header.bytes.data(), 3), header.bytes[3]) << int(header.length);
  }
}

struct Fixture {
  RecordingPort port;
  CameraLink link{port};
  CameraCommands commands{link, [](uint32_t) {}};
};

// Each call consumes one number, so a packet sent after skipping n carries sequence n.
void skip_sequences(CameraLink& link, unsigned count) {
  for (unsigned i = 0; i < count; ++i) link.next_packet_sequence();
}

struct ExamplePacket {
  const char* name;
  unsigned sequence;
  void (*send)(CameraCommands&);
  Bytes packet;
};

TEST(CameraLink, BuildsTheDocumentedExamplePackets) {
  // The second record start differs only in sequence 0x1234, written 34 12 at bytes 6 and 7, which
  // also changes the CRC16.
  const ExamplePacket cases[] = {
      {"record start", 0, [](CameraCommands& c) { c.camera_record(1); },
       {0x55, 0x0E, 0x04, 0x66, 0x02, 0x01, 0x00, 0x00, 0x40, 0x02, 0x02, 0x01, 0x08, 0x44}},
      {"record start", 0x1234, [](CameraCommands& c) { c.camera_record(1); },
       {0x55, 0x0E, 0x04, 0x66, 0x02, 0x01, 0x34, 0x12, 0x40, 0x02, 0x02, 0x01, 0xBC, 0x31}},
      {"format microSD", 5, [](CameraCommands& c) { c.camera_format_sd(); },
       {0x55, 0x0D, 0x04, 0x33, 0x02, 0x01, 0x05, 0x00, 0x40, 0x02, 0x72, 0x75, 0xB4}},
      {"gimbal speed", 7, [](CameraCommands& c) { c.gimbal_speed(1.0, -0.5, 0.0); },
       {0x55, 0x14, 0x04, 0x6D, 0x02, 0x04, 0x07, 0x00, 0x40, 0x04, 0x0C, 0xE8, 0x03, 0x00, 0x00, 0x0C, 0xFE, 0x90,
        0x9C, 0x51}},
  };
  // The capture is emptied before and after, so lines written while building these packets don't
  // reach other checks.
  log_lines.take_err();
  for (const auto& c : cases) {
    Fixture f;
    skip_sequences(f.link, c.sequence);
    c.send(f.commands);
    const auto sent = f.port.sent();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0], c.packet) << c.name;
  }
  log_lines.take_err();
}

TEST(CameraLink, SequenceStartsAtZeroAndWrapsAfter65535) {
  Fixture f;
  EXPECT_EQ(f.link.next_packet_sequence(), 0);
  EXPECT_EQ(f.link.next_packet_sequence(), 1);
  // After two calls the next number is 2; skipping 65533 uses 2 to 65534, leaving 65535 and then
  // the wrap to 0.
  skip_sequences(f.link, 65533);
  EXPECT_EQ(f.link.next_packet_sequence(), 65535);
  EXPECT_EQ(f.link.next_packet_sequence(), 0);
}

TEST(CameraLink, PacketWithoutPeerIsDroppedButUsesUpItsNumber) {
  Fixture f;
  f.port.set_has_peer(false);
  CameraPacket packet = make_packet_template(camera_command(0x01), {0x01});
  // -1 reports the drop, yet sequence 0 is used up, so the next packet carries 1; a successful
  // send returns 14, the packet's length.
  EXPECT_EQ(f.link.finish_and_send(packet), -1);
  EXPECT_TRUE(f.port.sent().empty());

  f.port.set_has_peer(true);
  packet = make_packet_template(camera_command(0x01), {0x01});
  EXPECT_EQ(f.link.finish_and_send(packet), 14);
  const auto sent = f.port.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(get_le16(&sent[0][6]), 1);
  // The CRC16 covers the first 12 bytes and is stored little-endian in the last two.
  EXPECT_EQ(get_le16(&sent[0][12]), camera_crc16(sent[0].data(), 12));
}

TEST(CameraLink, ConcurrentBuildersNeverShareASequenceNumber) {
  Fixture f;
  constexpr int kThreads = 4;
  constexpr int kPacketsEach = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&f] {
      for (int i = 0; i < kPacketsEach; ++i) f.commands.gimbal_speed_raw(i, 0, 0);
    });
  }
  for (auto& thread : threads) thread.join();

  std::vector<uint16_t> sequences;
  for (const auto& packet : f.port.sent()) sequences.push_back(get_le16(&packet[6]));
  std::sort(sequences.begin(), sequences.end());
  ASSERT_EQ(sequences.size(), size_t{kThreads * kPacketsEach});
  // After sorting, the 1200 packets must hold exactly 0 to 1199, so any duplicated number would
  // leave a gap and fail.
  for (size_t i = 0; i < sequences.size(); ++i) ASSERT_EQ(sequences[i], i);
}

}  // namespace
