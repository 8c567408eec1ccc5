/*
 * Feeds sequences of OUT-endpoint reads through StreamDemux and checks how it splits them. Data
 * packets become datagrams in a DataBuffer, and video packets become writes to the video callback.
 * Each table case also fixes the expected log text, the result of the last take_read and,
 * optionally, how many bytes are left waiting in the receive buffer. The helpers build streams
 * from the packet makers in wire/usb_stream. Each case gets a fresh log, buffer and clock, and the
 * clock advances by the case's video_gap_ms on every call.
 */
#include "usblink/stream_demux.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "usblink/data_buffer.h"
#include "wire/usb_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  // The parts are appended in the order given.
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Payload bytes below 0x50, so that no payload looks like a packet header.
Bytes pattern(size_t length, uint8_t seed) {
  Bytes bytes(length);
  // The modulo wraps the pattern before 0x50: with seed 5, index 80 gives 85 % 80 = 5.
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>((seed + i) % 0x50);
  return bytes;
}

// These are short aliases for the packet makers, so the table rows stay readable.
Bytes data(const Bytes& payload) { return make_usb_data_packet(payload); }
Bytes video(const Bytes& payload) { return make_usb_video_packet(payload); }
Bytes unit_start(uint32_t length, uint8_t byte14 = 0) { return make_usb_unit_start(length, byte14); }

// The stream cut into reads of at most size bytes, as the OUT endpoint gives it.
std::vector<Bytes> reads_of(const Bytes& stream, size_t size = StreamDemux::kReadSize) {
  std::vector<Bytes> reads;
  // The last read may be shorter: a 700-byte stream with size 300 gives reads of 300, 300 and 100
  // bytes.
  for (size_t at = 0; at < stream.size(); at += size)
    reads.emplace_back(stream.begin() + at, stream.begin() + std::min(stream.size(), at + size));
  return reads;
}

// The video packets of a unit, without its unit start.
Bytes video_pieces(const Bytes& unit, size_t piece) {
  Bytes packets = make_usb_unit(unit, piece);
  // Erases as many leading bytes as a unit start built for length 0 has, which treats a unit start
  // as the same size whatever length it announces.
  packets.erase(packets.begin(), packets.begin() + static_cast<ptrdiff_t>(unit_start(0).size()));
  return packets;
}

Bytes first(Bytes bytes, size_t length) {
  // Truncates the bytes, or pads them with zeros when length is larger.
  bytes.resize(length);
  return bytes;
}

// Three unit starts with empty units: the stream is then one unit start away
// from whole-unit mode.
Bytes three_unit_starts() { return cat({unit_start(0), unit_start(0), unit_start(0)}); }

// One table row. The default is no datagrams, no video writes, an empty log and a last result of
// 0.
struct Case {
  const char* name;
  std::vector<Bytes> reads;
  std::vector<Bytes> datagrams;    // what the data sender sends
  std::vector<Bytes> video_writes;  // each write to standard output
  std::string log;
  // Checked against receive_fill() only when set.
  std::optional<size_t> fill_after = std::nullopt;
  // The expected return value of the final take_read.
  int last_result = 0;
  bool sender_waits = false;  // the sender takes the data buffer only at the end
  // Milliseconds the clock advances on each call to the time source.
  uint32_t video_gap_ms = 1;
};

std::vector<Case> cases() {
  const Bytes a = pattern(20, 1), b = pattern(7, 2), c = pattern(3, 3);
  const Bytes packet_b = data(b);
  const Bytes unit = pattern(1000, 4), big_unit = pattern(65536 + 4, 5);
  // A valid video packet with bytes 6 and 7 overwritten, which the malformed-header case expects
  // to see logged as "01 02".
  const Bytes strange = [] {
    Bytes packet = video(pattern(4, 6));
    packet[6] = 0x01;
    packet[7] = 0x02;
    return packet;
  }();
  return {
      {.name = "resync in the middle of a stream: the bytes before the sync go with the next packet",
       .reads = {cat({Bytes{0x11, 0x55, 0xCC, 0x49, 0x22}, data(a), data(b), {0x55}})},
       .datagrams = {cat({a, b})},
       .fill_after = 1},
      {.name = "a packet ending exactly at the fill waits",
       .reads = {data(a)},
       .fill_after = data(a).size()},
      {.name = "it is taken when the next byte arrives",
       .reads = {data(a), {0x55}},
       .datagrams = {a},
       .fill_after = 1},
      {.name = "packets split across reads",
       .reads = reads_of(cat({data(pattern(700, 7)), data(a), {0x55}}), 300),
       .datagrams = {cat({pattern(700, 7), a})}},
      {.name = "direct mode until the fourth unit start, then whole units only",
       .reads = reads_of(cat({video(a), three_unit_starts(), video(b), unit_start(unit.size()),
                              video(Bytes(unit.begin(), unit.begin() + 400)),
                              video(Bytes(unit.begin() + 400, unit.end())), video(c), {0x55}})),
       .video_writes = {a, b, unit}},
      {.name = "byte 14 of the unit start is not part of the length; byte 15 is",
       .reads = reads_of(cat({three_unit_starts(), unit_start(big_unit.size(), 0xFF), video_pieces(big_unit, 500),
                              {0x55}})),
       .video_writes = {big_unit}},
      {.name = "a unit cut short by the next unit start is dropped",
       .reads = {cat({three_unit_starts(), unit_start(10), video(pattern(4, 8)), unit_start(3), video(c), {0x55}})},
       .video_writes = {c},
       .log = "previous unit corrupted\n"},
      {.name = "a unit longer than the unit buffer is dropped",
       .reads = reads_of(cat({three_unit_starts(), make_usb_unit(pattern(300000, 9), 500), {0x55}})),
       .log = "unit buffer overflow\n"},
      {.name = "more than 49998 bytes waiting empty the receive buffer",
       .reads = [&] {
         // A header announcing 60000 bytes, then 98 reads' worth of them.
         std::vector<Bytes> reads = reads_of(first(data(Bytes(60000, 0)), 98 * StreamDemux::kReadSize));
         // A whole packet followed by a sync byte, so that a is taken out after the overflow; a
         // fill of 1 means only that trailing byte is left.
         reads.push_back(cat({data(a), {0x55}}));
         return reads;
       }(),
       .datagrams = {a},
       .log = "Buffer overflowed\n",
       .fill_after = 1},
      {.name = "two data packets in one read are one datagram",
       .reads = {cat({data(a), data(b), {0x55}})},
       .datagrams = {cat({a, b})}},
      {.name = "waiting data past 9999 bytes is discarded; a payload longer than the buffer is dropped",
       .reads = reads_of(cat({data(pattern(6000, 10)), data(pattern(5000, 11)), data(pattern(10001, 12)), {0x55}})),
       .datagrams = {pattern(5000, 11)},
       .sender_waits = true},
      {.name = "a remainder of fewer than 4 bytes waits for the rest",
       .reads = {cat({data(a), {0x55, 0xCC, 0x49}}), cat({Bytes(packet_b.begin() + 3, packet_b.end()), {0x55}})},
       .datagrams = {a, b},
       .fill_after = 1},
      {.name = "malformed headers are dropped with their packet",
       .reads = {cat({make_usb_packet(0x4B, c), {0x00}}),
                 cat({{0x11, 0x22, 0x33, 0x02, 0x00, 0x00, 0x00, 0xAA, 0xBB}, {0x55}}),
                 cat({Bytes(strange.begin() + 1, strange.end()), {0x55}})},
       .log = "Unknown packet type 4B\nWrong packet 00 11 22 33\nStrange video packet 01 02\n",
       .fill_after = 1},
      {.name = "eleven slow video packets in a row end the stream at the next incomplete packet",
       .reads = {cat({video(a), video(a), video(a), video(a), video(a), video(a), video(a), video(a), video(a),
                      video(a), video(a), video(a), {0x55}})},
       .video_writes = std::vector<Bytes>(12, a),
       .log = "Slow packed count reached, quit\n",
       .last_result = -1,
       .video_gap_ms = 11},
      {.name = "ten slow video packets in a row do not",
       .reads = {cat({video(a), video(a), video(a), video(a), video(a), video(a), video(a), video(a), video(a),
                      video(a), video(a), {0x55}})},
       .video_writes = std::vector<Bytes>(11, a),
       .video_gap_ms = 11},
  };
}

TEST(StreamDemux, SplitsReadSequences) {
  for (const Case& test : cases()) {
    SCOPED_TRACE(test.name);
    LogCapture log;
    DataBuffer data_buffer;
    std::vector<Bytes> video_writes;
    // The clock starts high and advances by video_gap_ms per call, so the slow-packet cases see
    // gaps of 11 ms instead of 1.
    uint32_t clock = 100000;
    StreamDemux demux([&](const uint8_t* bytes, size_t length) { data_buffer.append(bytes, length); },
                      [&](const uint8_t* bytes, size_t length) { video_writes.emplace_back(bytes, bytes + length); },
                      [&] { return clock += test.video_gap_ms; });
    // allocate must succeed before read_space is usable.
    ASSERT_EQ(demux.allocate(), 0);

    std::vector<Bytes> datagrams;
    Bytes datagram(DataBuffer::kSize);
    // take returns 0 when nothing is buffered, and nothing is recorded then.
    auto take_datagram = [&] {
      if (size_t length = data_buffer.take(datagram.data()))
        datagrams.emplace_back(datagram.begin(), datagram.begin() + static_cast<ptrdiff_t>(length));
    };
    int result = 0;
    for (const Bytes& read : test.reads) {
      // A read larger than kReadSize would overrun read_space.
      ASSERT_LE(read.size(), StreamDemux::kReadSize);
      // The bytes are copied into the demux's own space, and take_read is told only how many
      // arrived.
      std::memcpy(demux.read_space(), read.data(), read.size());
      result = demux.take_read(read.size());
      // When the sender waits, data from every read accumulates in the buffer until the final
      // take.
      if (!test.sender_waits) take_datagram();
    }
    // This picks up whatever the last read left in the buffer.
    take_datagram();

    EXPECT_EQ(datagrams, test.datagrams);
    EXPECT_EQ(video_writes, test.video_writes);
    EXPECT_EQ(log.take_err(), test.log);
    // Each take_read overwrites result, so only the last one is compared.
    EXPECT_EQ(result, test.last_result);
    if (test.fill_after) {
      EXPECT_EQ(demux.receive_fill(), *test.fill_after);
    }
  }
}

}  // namespace
