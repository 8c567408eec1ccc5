#include "rxdecoder/sbus_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/rc_events.h"
#include "wire/sbus_frame.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Values = std::vector<uint16_t>;

const Values kSticks = {1000, 1500, 2000, 172, 1811, 992, 0, 2047, 1, 2, 4, 8, 16, 32, 64, 1024};
const Values kZeros(16, 0);

struct SbusDecoderTest : testing::Test {
  RcEvents events;
  SbusDecoder decoder{1, events.frame_handler(), events.lost_handler(), events.clock()};

  void feed(const SbusFrame& frame) { decoder.on_bytes(frame); }
  void feed(const Bytes& bytes) { decoder.on_bytes(bytes); }

  // Past the first frame's loss and re-enabled, as after a receiver's start.
  void receiving() {
    feed(make_sbus_frame(kSticks));
    decoder.periodic_check(events.now);
    events.take();
  }
};

TEST(SbusFrame, PackerAndDecoderMatchAPublishedFrame) {
  const Values channels = {1100, 995, 201, 1050, 1491, 1811, 992, 992, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes published = {0x0F, 0x4C, 0x1C, 0x5F, 0x32, 0x34, 0x38, 0xDD, 0x89, 0x83, 0x0F, 0x7C};
  published.resize(kSbusFrameSize, 0x00);

  const SbusFrame packed = make_sbus_frame(channels);
  EXPECT_EQ(Bytes(packed.begin(), packed.end()), published);

  RcEvents events;
  SbusDecoder decoder(1, events.frame_handler(), events.lost_handler(), events.clock());
  decoder.on_bytes(published);
  ASSERT_FALSE(events.lines.empty());
  EXPECT_EQ(events.lines[0], frame_line(1, channels));
}

TEST(SbusFrame, PackerPlacesTheFlagsAndEndByte) {
  const SbusFrame frame = make_sbus_frame(Values{}, kSbusFailsafeFlag | kSbusFrameLostFlag, 0x24);
  EXPECT_EQ(frame[0], 0x0F);
  EXPECT_EQ(frame[23], 0x0C);
  EXPECT_EQ(frame[24], 0x24);
}

TEST_F(SbusDecoderTest, ChannelValuesRoundTripThroughThePacker) {
  const Values cases[] = {kZeros, Values(16, 2047), kSticks, {1, 2047, 1, 2047, 1, 2047, 1, 2047, 1, 2047, 1, 2047, 1, 2047, 1, 2047}};
  receiving();
  for (const Values& channels : cases) {
    feed(make_sbus_frame(channels));
    EXPECT_EQ(events.take(), std::vector<std::string>{frame_line(1, channels)});
  }
}

// The first frame differs from the "no failsafe seen yet" state, so it is
// followed by zeros and a loss; nothing more until the next periodic check.
TEST_F(SbusDecoderTest, FirstFrameIsReportedThenLostUntilTheNextCheck) {
  feed(make_sbus_frame(kSticks));
  EXPECT_EQ(events.take(), (std::vector<std::string>{frame_line(1, kSticks), frame_line(1, kZeros), "lost 1"}));
  feed(make_sbus_frame(kSticks));
  EXPECT_TRUE(events.take().empty());
  decoder.periodic_check(events.now);
  feed(make_sbus_frame(kSticks));
  EXPECT_EQ(events.take(), std::vector<std::string>{frame_line(1, kSticks)});
}

TEST_F(SbusDecoderTest, FindsFramesAfterJunkAndDroppedFrames) {
  const Bytes cases[] = {
      {},
      {0x00, 0xFF, 0x12, 0xF0},
      // A whole frame with a bad end byte, dropped.
      [] {
        const SbusFrame bad = make_sbus_frame(kZeros, 0, 0x01);
        return Bytes(bad.begin(), bad.end());
      }(),
  };
  for (const Bytes& before : cases) {
    receiving();
    feed(before);
    feed(make_sbus_frame(kSticks));
    EXPECT_EQ(events.take(), std::vector<std::string>{frame_line(1, kSticks)}) << before.size() << " bytes before";
  }
}

TEST_F(SbusDecoderTest, AcceptsOnlyTheKnownEndBytes) {
  struct Case {
    uint8_t end_byte;
    bool accepted;
  };
  constexpr Case cases[] = {{0x00, true},  {0x04, true},  {0x14, true},  {0x24, true},  {0x34, true},
                            {0x01, false}, {0x40, false}, {0x0F, false}, {0xFF, false}};
  receiving();
  for (const Case& c : cases) {
    feed(make_sbus_frame(kSticks, 0, c.end_byte));
    EXPECT_EQ(events.take().size(), c.accepted ? 1u : 0u) << std::hex << int(c.end_byte);
  }
}

TEST_F(SbusDecoderTest, FailsafeChangesEitherWayReportALoss) {
  receiving();
  // Into failsafe: the frame itself is never passed on.
  feed(make_sbus_frame(kSticks, kSbusFailsafeFlag));
  EXPECT_EQ(events.take(), (std::vector<std::string>{frame_line(1, kZeros), "lost 1"}));
  decoder.periodic_check(events.now);
  feed(make_sbus_frame(kSticks, kSbusFailsafeFlag));
  EXPECT_TRUE(events.take().empty());
  // Out of failsafe: the frame, then the loss of the change.
  feed(make_sbus_frame(kSticks));
  EXPECT_EQ(events.take(), (std::vector<std::string>{frame_line(1, kSticks), frame_line(1, kZeros), "lost 1"}));
  decoder.periodic_check(events.now);
  feed(make_sbus_frame(kSticks, kSbusFrameLostFlag));
  EXPECT_EQ(events.take(), std::vector<std::string>{frame_line(1, kSticks)}) << "a lost frame flag alone is no loss";
}

TEST_F(SbusDecoderTest, SilenceOfMoreThan300MsIsALoss) {
  receiving();
  feed(make_sbus_frame(kSticks));
  events.take();
  decoder.periodic_check(events.now + 300);
  EXPECT_TRUE(events.take().empty());
  decoder.periodic_check(events.now + 301);
  EXPECT_EQ(events.take(), (std::vector<std::string>{frame_line(1, kZeros), "lost 1"}));
  decoder.periodic_check(events.now + 1000);
  EXPECT_TRUE(events.take().empty()) << "one loss per silence";
}

TEST(SbusDecoderSilence, NoLossBeforeTheFirstFrame) {
  RcEvents events;
  SbusDecoder decoder(1, events.frame_handler(), events.lost_handler(), events.clock());
  decoder.on_bytes(Bytes{0x0F, 0x00});
  decoder.periodic_check(100000);
  EXPECT_TRUE(events.lines.empty());
}

}  // namespace
