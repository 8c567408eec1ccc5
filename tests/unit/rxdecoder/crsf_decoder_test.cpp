#include "rxdecoder/crsf_decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rxdecoder/rc_input.h"
#include "tests/support/rc_events.h"
#include "wire/crsf_frame.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Values = std::vector<uint16_t>;
using Lines = std::vector<std::string>;

// CRC-8 with polynomial 0xD5, bit by bit, written apart from the decoder's and
// the packer's (a library's) so that a wrong constant in both shows.
uint8_t independent_crc8(const uint8_t* bytes, size_t size) {
  uint8_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0xD5 : crc << 1);
  }
  return crc;
}

// A receiver's frame with every channel at centre (992), as receivers send it.
const Bytes kCentredFrame = {0xC8, 0x18, 0x16, 0xE0, 0x03, 0x1F, 0xF8, 0xC0, 0x07, 0x3E, 0xF0, 0x81, 0x0F,
                             0x7C, 0xE0, 0x03, 0x1F, 0xF8, 0xC0, 0x07, 0x3E, 0xF0, 0x81, 0x0F, 0x7C, 0xAD};
const Values kSticks = {172, 1811, 992, 1500, 0, 2047, 1, 2, 4, 8, 16, 32, 64, 1024, 1000, 1200};
const Bytes kSticksFrame = {0xC8, 0x18, 0x16, 0xAC, 0x98, 0x38, 0xF8, 0xB8, 0x0B, 0x80, 0xFF, 0x07, 0x40,
                            0x00, 0x04, 0x40, 0x00, 0x04, 0x40, 0x00, 0x04, 0x00, 0xA2, 0x0F, 0x96, 0xDB};
// Link statistics: uplink RSSI -67 / -70 dBm, LQ 100 %, SNR 9 dB, antenna 0,
// RF mode 4, power code 3 (100 mW), downlink RSSI -55 dBm, LQ 98 %, SNR 11 dB.
const Bytes kLinkFrame = {0xC8, 0x0C, 0x14, 0x43, 0x46, 0x64, 0x09, 0x00, 0x04, 0x03, 0x37, 0x62, 0x0B, 0x43};
const Bytes kFlightModeFrame = {0xC8, 0x0C, 0x21, 0x52, 0x45, 0x43, 0x20, 0x30,
                                0x30, 0x3A, 0x31, 0x32, 0x00, 0x39};  // "REC 00:12"

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// 420000 baud 8N1: 10 bits a byte.
constexpr uint32_t kByteUs = 24;

struct CrsfReceiver {
  RcEvents events;
  std::vector<RcLinkStatistics> links;
  RcInput input{1,
                std::make_unique<CrsfDecoder>(),
                events.frame_handler(),
                events.lost_handler(),
                events.clock(),
                [this](uint8_t, const RcLinkStatistics& link) { links.push_back(link); }};
  uint32_t time_us = 1000000;

  // Bytes back to back, then the 4 ms pause before the next frame.
  void send(const Bytes& bytes) {
    for (uint8_t byte : bytes) {
      const uint8_t one[] = {byte};
      input.on_bytes(one, time_us);
      time_us += kByteUs;
    }
    time_us += 4000;
    events.now = time_us / 1000;
  }
};

TEST(CrsfFrame, CrcIsTheDvbS2Crc8) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crsf_crc8(check), 0xBC);
  EXPECT_EQ(independent_crc8(check, sizeof check), 0xBC);
}

// The packers write the frames receivers send and the box sends; each frame's
// last byte checks out with the independent CRC.
TEST(CrsfFrame, PackersWriteThePublishedBytes) {
  CrsfLinkStatistics link{67, 70, 100, 9, 0, 4, 3, 55, 98, 11};
  struct Case {
    const char* name;
    Bytes packed;
    Bytes expected;
  } cases[] = {
      {"centred channels", make_crsf_channels_frame(Values(16, 992)), kCentredFrame},
      {"channels", make_crsf_channels_frame(kSticks), kSticksFrame},
      {"link statistics", make_crsf_link_statistics_frame(link), kLinkFrame},
      {"flight mode", make_crsf_flight_mode_frame("REC 00:12"), kFlightModeFrame},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.packed, c.expected) << c.name;
    EXPECT_EQ(independent_crc8(&c.expected[2], c.expected.size() - 3), c.expected.back()) << c.name;
  }
  EXPECT_EQ(make_crsf_flight_mode_frame("a text far too long for a radio").size(), 4u + kCrsfLongestFlightMode + 1);
}

TEST(CrsfFrame, FinderTakesOnlyWholeFramesWithTheirCrc) {
  Bytes damaged = kFlightModeFrame;
  damaged[5] ^= 0x01;
  const auto frames = find_crsf_frames(Bytes{0x00, 0xC8} + damaged + kFlightModeFrame + Bytes{0xC8, 0x0C, 0x21});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].address, 0xC8);
  EXPECT_EQ(frames[0].type, kCrsfTypeFlightMode);
  EXPECT_EQ(std::string(frames[0].payload.begin(), frames[0].payload.end()), std::string("REC 00:12", 10));
}

// What the line carries, and the frames it must yield: never a frame that
// fails its CRC, and the good frame after any damage.
TEST(CrsfDecoder, TakesGoodFramesAndResyncsAfterDamage) {
  Bytes bad_crc = kSticksFrame;
  bad_crc.back() ^= 0x01;
  Bytes flipped_bit = kSticksFrame;
  flipped_bit[10] ^= 0x10;
  const Bytes too_long = {0xC8, 0x3F, 0x16, 0x00};  // length 63: longer than any frame
  const Bytes too_short = {0xC8, 0x01};
  const Bytes tail = Bytes(kSticksFrame.begin() + 9, kSticksFrame.end());  // a reader joining mid-frame
  const Bytes other_address = {0xEE, 0x18, 0x16};
  const std::string sticks = frame_line(1, kSticks);
  const std::string centred = frame_line(1, Values(16, 992));
  struct Case {
    const char* name;
    Bytes line;
    Lines expected;
  } cases[] = {
      {"one frame", kSticksFrame, {sticks}},
      {"frames back to back", kSticksFrame + kCentredFrame, {sticks, centred}},
      {"stray bytes before", Bytes{0x00, 0xC8, 0x55} + kCentredFrame, {centred}},
      {"bad CRC", bad_crc + kCentredFrame, {centred}},
      {"a flipped bit", flipped_bit + kCentredFrame, {centred}},
      {"a length beyond any frame", too_long + kCentredFrame, {centred}},
      {"a length shorter than any frame", too_short + kCentredFrame, {centred}},
      {"joined mid-frame", tail + kCentredFrame, {centred}},
      {"another device's frames", other_address + kCentredFrame, {centred}},
      {"a frame cut short, then a whole one", Bytes(kSticksFrame.begin(), kSticksFrame.begin() + 12) + kCentredFrame,
       {centred}},
      {"a flight-mode frame is no channels", kFlightModeFrame + kSticksFrame, {sticks}},
  };
  for (const Case& c : cases) {
    CrsfReceiver receiver;
    for (uint8_t byte : c.line) {
      const uint8_t one[] = {byte};
      receiver.input.on_bytes(one, receiver.time_us);
      receiver.time_us += kByteUs;
    }
    EXPECT_EQ(receiver.events.take(), c.expected) << c.name;
  }
}

// A frame whose bytes stop coming is not completed by the next frame's bytes.
TEST(CrsfDecoder, AFrameBegunLongAgoIsDropped) {
  CrsfReceiver receiver;
  receiver.send(Bytes(kCentredFrame.begin(), kCentredFrame.begin() + 20));
  receiver.time_us += CrsfDecoder::kStaleFrameUs;
  receiver.send(kSticksFrame);
  EXPECT_EQ(receiver.events.take(), Lines{frame_line(1, kSticks)});
}

TEST(CrsfDecoder, LinkStatisticsGoToTheLinkHandler) {
  CrsfReceiver receiver;
  receiver.send(kLinkFrame);
  ASSERT_EQ(receiver.links.size(), 1u);
  const RcLinkStatistics& link = receiver.links[0];
  EXPECT_EQ(link.uplink_rssi_1, -67);
  EXPECT_EQ(link.uplink_rssi_2, -70);
  EXPECT_EQ(link.uplink_link_quality, 100);
  EXPECT_EQ(link.uplink_snr, 9);
  EXPECT_EQ(link.rf_mode, 4);
  EXPECT_EQ(link.tx_power, 3);
  EXPECT_EQ(link.downlink_rssi, -55);
  EXPECT_EQ(link.downlink_link_quality, 98);
  EXPECT_EQ(link.downlink_snr, 11);
  EXPECT_TRUE(receiver.events.take().empty());  // no channel values
}

// In failsafe a receiver stops its channel frames but may go on reporting its
// link: the loss comes from the silence of the channels.
TEST(CrsfDecoder, LinkStatisticsAloneDoNotKeepTheSignal) {
  CrsfReceiver receiver;
  receiver.send(kSticksFrame);
  receiver.events.take();
  for (int i = 0; i < 80; ++i) receiver.send(kLinkFrame);  // 340 ms
  receiver.input.periodic_check(receiver.events.now);
  EXPECT_EQ(receiver.events.take(), Lines{"lost 1"});
}

}  // namespace
