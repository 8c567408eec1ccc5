/*
 * Tests ViscaServer on top of PtzControl. A RecordingGimbal logs what the gimbal is told, and a
 * reply callback collects what would go back to the controller. Commands get an ack and then a
 * completion, inquiries get one reply, and errors get one error reply; a sender's UDP framing and
 * sequence are copied into the replies. A preset recall is acked at once. Its completion comes
 * later, from ptz.on_angles, when the gimbal arrives, or an error comes once it stalls for
 * PresetLoop::kStallMs.
 */
#include "studio/visca_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "studio/visca_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps each call as text, so a test can check the last thing the gimbal was told.
struct RecordingGimbal : GimbalOutput {
  void speed(int16_t pan, int16_t tilt) override { calls.push_back(std::to_string(pan) + "," + std::to_string(tilt)); }
  void recentre() override { calls.push_back("recentre"); }
  std::vector<std::string> calls;
};

constexpr ViscaPeer kController{0x7F000001, 40000};

struct ViscaFixture : ::testing::Test {
  RecordingGimbal gimbal;
  StudioSettings settings;
  PtzControl ptz{gimbal, settings, [] { return true; }};
  std::vector<Bytes> replies;
  // Replies must go back to the port the datagram came from.
  ViscaServer server{ptz, [this](const ViscaPeer& to, std::span<const uint8_t> reply) {
                       EXPECT_EQ(to.port, kController.port);
                       replies.emplace_back(reply.begin(), reply.end());
                     }};

  // Clears earlier replies so the result holds only what this one datagram caused.
  std::vector<Bytes> exchange(const Bytes& datagram, uint32_t now = 1000) {
    replies.clear();
    server.on_datagram(datagram, kController, now);
    return replies;
  }
};

Bytes header(uint16_t type, uint32_t sequence, const Bytes& message) { return visca_framed(type, sequence, message); }

TEST_F(ViscaFixture, CommandsAndInquiriesAreAnsweredAsACameraDoes) {
  // These angles feed the position reply and preset set: -12 degrees is -120 tenths (FF88) and 5
  // is 50 (0032).
  ptz.on_angles({-12, 5}, 500);
  struct Case {
    Bytes request;
    std::vector<Bytes> replies;
    const char* gimbal;  // last gimbal call, "" for none
  };
  // The rows cover the answer kinds. Unset preset 9 and a zoom command are not executable, while a
  // zoom inquiry and direction 07 are syntax errors. Bytes that are not VISCA get no reply at all.
  const Case cases[] = {
      {{0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x01, 0x03, 0xFF}, {{0x90, 0x41, 0xFF}, {0x90, 0x51, 0xFF}}, "-4000,0"},
      {{0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x03, 0x03, 0xFF}, {{0x90, 0x41, 0xFF}, {0x90, 0x51, 0xFF}}, "0,0"},
      {{0x81, 0x01, 0x06, 0x04, 0xFF}, {{0x90, 0x41, 0xFF}, {0x90, 0x51, 0xFF}}, "recentre"},
      {{0x81, 0x09, 0x06, 0x12, 0xFF}, {{0x90, 0x50, 0xF, 0xF, 0x8, 0x8, 0x0, 0x0, 0x3, 0x2, 0xFF}}, ""},
      {{0x81, 0x09, 0x04, 0x00, 0xFF}, {{0x90, 0x50, 0x02, 0xFF}}, ""},
      {{0x81, 0x01, 0x04, 0x3F, 0x01, 0x02, 0xFF}, {{0x90, 0x41, 0xFF}, {0x90, 0x51, 0xFF}}, ""},
      {{0x81, 0x01, 0x04, 0x3F, 0x02, 0x09, 0xFF}, {{0x90, 0x61, 0x41, 0xFF}}, ""},  // preset 9 never set
      {{0x81, 0x01, 0x04, 0x07, 0x02, 0xFF}, {{0x90, 0x61, 0x41, 0xFF}}, ""},        // zoom: no zoom here
      {{0x81, 0x09, 0x04, 0x47, 0xFF}, {{0x90, 0x60, 0x02, 0xFF}}, ""},
      {{0x81, 0x01, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0xFF}, {{0x90, 0x60, 0x02, 0xFF}}, ""},
      {{0x42, 0x42, 0x42}, {}, ""},  // not VISCA at all: no answer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.request));
    gimbal.calls.clear();
    EXPECT_EQ(exchange(c.request), c.replies);
    EXPECT_EQ(gimbal.calls.empty() ? "" : gimbal.calls.back(), std::string(c.gimbal));
  }
  // Preset set 2 stored the angles given above, not zero.
  ASSERT_TRUE(settings.presets[2]);
  EXPECT_EQ(settings.presets[2]->pan, -12);
}

TEST_F(ViscaFixture, RepliesKeepTheSendersFramingAndSequenceNumber) {
  const Bytes home{0x81, 0x01, 0x06, 0x04, 0xFF};
  // Framed requests get framed replies of type kViscaReply that reuse the sender's sequence, here
  // 77.
  EXPECT_EQ(exchange(header(kViscaCommand, 77, home)),
            (std::vector<Bytes>{header(kViscaReply, 77, visca_ack()), header(kViscaReply, 77, visca_completion())}));
  EXPECT_EQ(exchange(header(kViscaInquiry, 78, {0x81, 0x09, 0x04, 0x00, 0xFF})),
            std::vector<Bytes>{header(kViscaReply, 78, visca_power_on_reply())});
  // Reset of the sequence number, acknowledged with the same payload.
  EXPECT_EQ(exchange(header(kViscaControl, 0, {0x01})), std::vector<Bytes>{header(kViscaControlReply, 0, {0x01})});
  // An incoming reply is neither acked nor refused.
  EXPECT_TRUE(exchange(header(kViscaReply, 5, visca_ack())).empty()) << "replies are not requests";
}

TEST_F(ViscaFixture, RecallIsAcknowledgedAtOnceAndCompletedWhenTheGimbalArrives) {
  // Preset 0 is stored at 0,0, the gimbal then reports 60,-10, and the recall is sent under
  // framing with sequence 9.
  ptz.on_angles({0, 0}, 500);
  exchange({0x81, 0x01, 0x04, 0x3F, 0x01, 0x00, 0xFF});  // preset 0 here
  ptz.on_angles({60, -10}, 600);
  EXPECT_EQ(exchange(header(kViscaCommand, 9, {0x81, 0x01, 0x04, 0x3F, 0x02, 0x00, 0xFF}), 700),
            std::vector<Bytes>{header(kViscaReply, 9, visca_ack())});
  replies.clear();
  ptz.on_angles({30, -5}, 800);
  // At 30,-5 the gimbal is still on its way, so no completion is sent yet.
  EXPECT_TRUE(replies.empty());
  ptz.on_angles({1, 0}, 900);
  // At 1,0 it counts as arrived, and the completion, sent outside any exchange, still carries the
  // recall's framing and sequence 9.
  EXPECT_EQ(replies, std::vector<Bytes>{header(kViscaReply, 9, visca_completion())});

  // A recall of a gimbal that does not move ends with an error, however busy
  // the controller keeps the line.
  ptz.on_angles({60, 0}, 1000);
  exchange({0x81, 0x01, 0x04, 0x3F, 0x02, 0x00, 0xFF}, 1000);
  replies.clear();
  uint32_t now = 1000;
  while (std::find(replies.begin(), replies.end(), visca_not_executable()) == replies.end() && now < 10000) {
    now += 100;
    server.on_datagram(Bytes{0x81, 0x09, 0x04, 0x00, 0xFF}, kController, now);  // the controller polls
    ptz.on_angles({60, 0}, now);
  }
  // The error comes about kStallMs after the first poll at 1100, so the traffic did not restart
  // the stall timer.
  EXPECT_NEAR(now, 1100 + PresetLoop::kStallMs, 100);
  // On giving up, the gimbal is left with zero speed.
  EXPECT_EQ(gimbal.calls.back(), "0,0");
}

}  // namespace
