/*
 * Tests the framing spoken with camhub. Every frame has a 12-byte header: 0x42, a flag byte, and a
 * 4-byte little-endian sequence at offset 4, then the payload. The make_ builders produce outgoing
 * frames. decode_client_frame checks the header and turns the payload into a message variant
 * chosen by its first byte, or by flag 1 for video. describe_message renders that variant as the
 * text these tests compare.
 */
#include "wire/client_wire.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads space-separated hex bytes and stops at the first token that is not hex.
std::vector<uint8_t> from_hex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  std::istringstream in(hex);
  unsigned value;
  while (in >> std::hex >> value) bytes.push_back(static_cast<uint8_t>(value));
  return bytes;
}

// A frame as camhub sends it: flag 0, sequence 0x01020304, then the payload.
std::vector<uint8_t> from_camhub(const std::string& payload_hex, uint8_t flag = 0) {
  // Sequence 0x01020304 sits little-endian as 04 03 02 01; byte 1 is then overwritten with the
  // flag.
  std::vector<uint8_t> frame = from_hex("42 00 00 00 04 03 02 01 00 00 00 00");
  frame[1] = flag;
  const std::vector<uint8_t> payload = from_hex(payload_hex);
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

TEST(ViewerFrames, CarryTheHeaderAndPayload) {
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    const char* bytes;
  };
  const Case cases[] = {
      {"hello", make_hello(), "42 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"hello, data only", make_hello(true), "42 00 00 00 00 00 00 00 00 00 00 00 00 01"},
      {"goodbye", make_goodbye(), "42 00 00 00 00 00 00 00 00 00 00 00 01"},
      {"gimbal speed", make_gimbal_speed(1, 1000, -500, 0),
       "42 00 00 00 00 00 00 00 00 00 00 00 05 01 E8 03 0C FE 00 00"},
      {"json", make_json_command(R"({"a":1})"), "42 00 00 00 00 00 00 00 00 00 00 00 7B 22 61 22 3A 31 7D"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.frame, from_hex(c.bytes)) << c.name;
  // make_client_frame puts the flag at byte 1 and the sequence little-endian at bytes 4 to 7.
  EXPECT_EQ(make_client_frame(from_hex("AA"), 1, 0x01020304), from_hex("42 01 00 00 04 03 02 01 00 00 00 00 AA"));
}

TEST(ReceivedFrames, DescribeEveryMessageType) {
  struct Case {
    const char* payload;
    const char* text;
  };
  // Multi-byte fields are little-endian. Attitude is in hundredths: B0 04 is 1200, shown as 12.00.
  // Fractions divide by 10000: E8 03 is 1000, shown as 0.1000. Tracking divides by 65535: FF 7F is
  // 0.500 and 99 19 is 0.100. The rc byte FF prints as -1, and a payload opening with 7B ({) is
  // JSON.
  const Case cases[] = {
      {"00 B0 04 0C FE 00 00", "attitude c=12.00 a=-5.00 b=0.00"},
      {"05 00 02 00 00 00 00", "link telemetry=connected"},
      {"05 01 00 00 00 00 00", "link video=disconnected"},
      {"06 17 03 00 00 FF 00", "system flags=0x17 clients=3 rc=-1"},
      {"07 01 03 64 00 00 00 C8 00 00 00 70 11 01 00 F4 01 00 00 00 00 09 08 07",
       "mode video byte2=3 counters=100,200,70000 value=500 bytes=9,8,7"},
      {"08 01 00 00 00 00 00", "orientation locked"},
      {"0A 0C 00 FB FF 00 00", "angles c=12 a=-5 b=0"},
      {"0B 00 03 07 02 00 00", "version 0.3.7"},
      {"0D E8 03 10 27 2A 00", "fractions f=0.1000 g=1.0000 byte=42"},
      {"10 01 00 00 00 00 00", "status bit=1"},
      {"13 01 00 00 00 0C 00", "recording state=1 stopped=0 time=12s"},
      {"14 02 00 32 00 7B 00", "report kind=2 percent=50 value=1.23"},
      {"15 01 FF 7F FF 7F 99 19 33 33", "tracking active x=0.500 y=0.500 w=0.100 h=0.200"},
      {"7B 22 6F 6B 22 3A 31 7D", "json {\"ok\":1}"},
      {"13 01 00", "type 19, 3 bytes, not understood"},
      {"63 01", "type 99, 2 bytes, not understood"},
      {"", "empty message"},
  };
  for (const auto& c : cases) {
    const auto frame = decode_client_frame(from_camhub(c.payload));
    ASSERT_TRUE(frame) << c.payload;
    EXPECT_EQ(frame->flag, 0);
    EXPECT_EQ(frame->sequence, 0x01020304u);
    EXPECT_EQ(describe_message(frame->message), c.text) << c.payload;
  }
}

// Besides the text, the raw fields keep their little-endian values: 34 12 gives 0x1234 and 0C 0B
// 0A gives 0x0A0B0C.
TEST(ReceivedFrames, DecodeTheSettingsMessage) {
  const auto frame = decode_client_frame(from_camhub(
      "02 04 11 00 17 F9 01 16 02 05 34 12 0C 0B 0A 43 07 02 01 00 2B 40 9F 00 02 00 00 00 00 00 00"));
  ASSERT_TRUE(frame);
  EXPECT_EQ(describe_message(frame->message),
            "settings 4K@25 iso=1600 shutter=1/8000 wb=sunny ev=-0.7 colour=d-log exposure=M photo=JPG+RAW");
  const auto& settings = std::get<SettingsMessage>(frame->message);
  EXPECT_EQ(settings.byte_2, 0x11);
  EXPECT_EQ(settings.byte_9, 5);
  EXPECT_EQ(settings.word_10, 0x1234);
  EXPECT_EQ(settings.value_12, 0x0A0B0Cu);
  EXPECT_EQ(settings.byte_15, 0x43);
  EXPECT_EQ(settings.word_17, 0x0102);
  EXPECT_EQ(settings.byte_20, 0x2B);
}

TEST(ReceivedFrames, DecodeRcChannelsAndHistogram) {
  std::string rc = "0F 06 20";
  // Type 0F, state 6, 0x20 = 32 channels of little-endian uint16; DC 05 is 1500 and E8 03 is 1000.
  for (int channel = 0; channel < 32; ++channel) rc += channel == 1 ? " DC 05" : " E8 03";  // 1500 / 1000 µs
  const auto rc_frame = decode_client_frame(from_camhub(rc));
  ASSERT_TRUE(rc_frame);
  const auto& channels = std::get<RcMessage>(rc_frame->message);
  EXPECT_EQ(channels.state, 6);
  EXPECT_EQ(channels.channels[0], 1000);
  EXPECT_EQ(channels.channels[1], 1500);
  EXPECT_EQ(channels.channels[31], 1000);
  EXPECT_EQ(describe_message(rc_frame->message).substr(0, 36), "rc state=6 channels=32 1000,1500,100");

  std::string histogram = "0E";
  // Type 0E with 64 bins; the description draws one character per bin, a space for 0 and @ for the
  // largest bin.
  for (int bin = 0; bin < 64; ++bin) histogram += bin == 63 ? " 09" : " 00";
  const auto histogram_frame = decode_client_frame(from_camhub(histogram));
  ASSERT_TRUE(histogram_frame);
  EXPECT_EQ(std::get<HistogramMessage>(histogram_frame->message).bins[63], 9);
  EXPECT_EQ(describe_message(histogram_frame->message), "histogram |" + std::string(63, ' ') + "@|");
}

TEST(ReceivedFrames, VideoByFlagAndRejectsForeignDatagrams) {
  // Flag 1 marks video whatever the payload looks like; 7B would otherwise be read as JSON.
  const auto video = decode_client_frame(from_camhub("7B 00 05 13 AA", 1));  // looks like JSON, but flag 1
  ASSERT_TRUE(video);
  EXPECT_EQ(describe_message(video->message), "video 5 bytes");

  // A first byte other than 0x42 is rejected, as is any frame shorter than the 12-byte header.
  EXPECT_FALSE(decode_client_frame(from_hex("43 00 00 00 00 00 00 00 00 00 00 00 05 00 02")));
  EXPECT_FALSE(decode_client_frame(from_hex("42 00 00 00 00 00 00 00 00 00 00")));
}

}  // namespace
