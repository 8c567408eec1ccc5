/*
 * Feeds IBUS bytes one at a time through an RcInput with an IbusDecoder and compares the frame and
 * loss lines that RcEvents records. IbusReceiver stamps each byte 87 µs after the one before, so
 * longer gaps appear only where a test adds them. make_ibus_frame is first checked against a
 * captured frame, then builds the frames for the other cases.
 */
#include "rxdecoder/ibus_decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rxdecoder/rc_input.h"
#include "tests/support/rc_events.h"
#include "wire/ibus_frame.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Values = std::vector<uint16_t>;
using Lines = std::vector<std::string>;

// Values in the order kSticksFrame carries them, little-endian after the two header bytes: 1000 is
// E8 03.
const Values kSticks = {1000, 2000, 1500, 1234, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1995};
// As a receiver sends it; the checksum is 0xFFFF minus the sum of the first 30 bytes.
const Bytes kSticksFrame = {0x20, 0x40, 0xE8, 0x03, 0xD0, 0x07, 0xDC, 0x05, 0xD2, 0x04, 0xE8,
                            0x03, 0xE8, 0x03, 0xE8, 0x03, 0xE8, 0x03, 0xE8, 0x03, 0xE8, 0x03,
                            0xE8, 0x03, 0xE8, 0x03, 0xE8, 0x03, 0xCB, 0x07, 0x11, 0xF3};
const Values kCentred = Values(14, 1500);

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes bytes_of(const IbusFrame& frame) { return Bytes(frame.begin(), frame.end()); }

// 115200 baud 8N1: 87 µs a byte.
constexpr uint32_t kByteUs = 87;

struct IbusReceiver {
  RcEvents events;
  // Input index 1, so every recorded line reads "frame 1" or "lost 1".
  RcInput input{1, std::make_unique<IbusDecoder>(), events.frame_handler(), events.lost_handler(), events.clock()};
  uint32_t time_us = 1000000;

  // Each byte is its own on_bytes call, so a part frame has to be carried from one call to the
  // next.
  void send(const Bytes& bytes) {
    for (uint8_t byte : bytes) {
      const uint8_t one[] = {byte};
      input.on_bytes(one, time_us);
      time_us += kByteUs;
    }
  }
};

TEST(IbusFrame, PackerWritesThePublishedBytes) {
  EXPECT_EQ(bytes_of(make_ibus_frame(kSticks)), kSticksFrame);
  // All at centre: 0xFFFF - (0x20 + 0x40 + 14 * (0xDC + 0x05)) = 0xF351.
  const IbusFrame centred = make_ibus_frame(kCentred);
  EXPECT_EQ(centred[30], 0x51);
  EXPECT_EQ(centred[31], 0xF3);
}

TEST(IbusDecoder, TakesGoodFramesAndResyncsAfterDamage) {
  const Bytes centred = bytes_of(make_ibus_frame(kCentred));
  Bytes bad_checksum = kSticksFrame;
  // Flips a bit in the checksum's high byte only: the channel bytes are intact, but the sum no
  // longer matches.
  bad_checksum[31] ^= 0x01;
  Bytes flipped_bit = kSticksFrame;
  // Byte 7 is the high byte of the third channel: 0x05 becomes 0x07, turning 1500 into 2012, which
  // only the checksum reveals.
  flipped_bit[7] ^= 0x02;
  // Starts at byte 5, inside a channel, so the decoder has to find the header of the next frame.
  const Bytes tail = Bytes(kSticksFrame.begin() + 5, kSticksFrame.end());
  const std::string sticks = frame_line(1, kSticks);
  const std::string centre = frame_line(1, kCentred);
  struct Case {
    const char* name;
    Bytes line;
    Lines expected;
  } cases[] = {
      {"one frame", kSticksFrame, {sticks}},
      {"frames back to back", kSticksFrame + centred, {sticks, centre}},
      {"stray bytes before", Bytes{0x00, 0x20, 0x20, 0x41} + centred, {centre}},
      {"bad checksum", bad_checksum + centred, {centre}},
      {"a flipped bit", flipped_bit + centred, {centre}},
      {"joined mid-frame", tail + centred, {centre}},
      {"a frame cut short, then a whole one", Bytes(kSticksFrame.begin(), kSticksFrame.begin() + 20) + centred,
       {centre}},
      {"another command (telemetry)", Bytes{0x04, 0x81, 0x7A, 0xFF} + kSticksFrame, {sticks}},
  };
  for (const Case& c : cases) {
    IbusReceiver receiver;
    receiver.send(c.line);
    EXPECT_EQ(receiver.events.take(), c.expected) << c.name;
  }
}

TEST(IbusDecoder, AFrameBegunLongAgoIsDropped) {
  IbusReceiver receiver;
  receiver.send(Bytes(kSticksFrame.begin(), kSticksFrame.begin() + 16));
  // Adds kStaleFrameUs on top of the usual byte time after byte 16, so the half frame is dropped
  // and not finished with the next frame's bytes.
  receiver.time_us += IbusDecoder::kStaleFrameUs;
  receiver.send(bytes_of(make_ibus_frame(kCentred)));
  EXPECT_EQ(receiver.events.take(), Lines{frame_line(1, kCentred)});
}

TEST(IbusDecoder, SilenceIsALoss) {
  IbusReceiver receiver;
  receiver.send(kSticksFrame);
  // 301 ms on the input's clock with no frame is just past 300 ms, so the periodic check reports
  // the loss.
  receiver.events.now += 301;
  receiver.input.periodic_check(receiver.events.now);
  EXPECT_EQ(receiver.events.take(), (Lines{frame_line(1, kSticks), "lost 1"}));
}

}  // namespace
