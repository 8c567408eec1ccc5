#include "rxdecoder/sbus_decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rxdecoder/rc_input.h"
#include "tests/support/rc_events.h"
#include "wire/sbus_frame.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Values = std::vector<uint16_t>;
using Lines = std::vector<std::string>;

const Values kSticks = {1000, 1500, 2000, 172, 1811, 992, 0, 2047, 1, 2, 4, 8, 16, 32, 64, 1024};
const std::string kSticksLine = frame_line(1, kSticks);

Bytes bytes_of(const SbusFrame& frame) { return Bytes(frame.begin(), frame.end()); }
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// 100000 baud, 8E2: 12 bits a byte.
constexpr uint32_t kByteUs = 120;
// A receiver's frame every 10 ms: 3 ms of bytes back to back, 7 ms of pause.
constexpr uint32_t kFramePeriodUs = 10000;

// An SBus receiver on the UART as the reader hands it on: each burst's bytes
// back to back, then the pause before the next frame, which the reader
// reports once it has lasted a few milliseconds. The line has been quiet
// before the first burst.
struct SbusReceiver {
  RcEvents events;
  RcInput input{1, std::make_unique<SbusDecoder>(), events.frame_handler(), events.lost_handler(), events.clock()};
  uint32_t time_us;

  explicit SbusReceiver(uint32_t start_us = 1000000) : time_us(start_us) {
    events.now = time_us / 1000;
    input.on_quiet(time_us);
  }

  // One burst from the start of a frame period, bytes back to back.
  void burst(const Bytes& bytes) {
    const uint32_t start = time_us;
    for (uint8_t byte : bytes) {
      const uint8_t one[] = {byte};
      input.on_bytes(one, time_us);
      time_us += kByteUs;
    }
    input.on_quiet(time_us + 4000);
    time_us = start + kFramePeriodUs;
    events.now = time_us / 1000;
  }
  void frame(const Values& values, uint8_t flags = 0, uint8_t end_byte = kSbusEndByte) {
    burst(bytes_of(make_sbus_frame(values, flags, end_byte)));
  }
  // Past the first frame's loss, re-enabled and passing frames on, as after a
  // receiver's start.
  void receiving() {
    frame(kSticks);
    input.periodic_check(events.now);
    frame(kSticks);
    events.take();
  }
};

TEST(SbusFrame, PackerAndDecoderMatchAPublishedFrame) {
  const Values channels = {1100, 995, 201, 1050, 1491, 1811, 992, 992, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes published = {0x0F, 0x4C, 0x1C, 0x5F, 0x32, 0x34, 0x38, 0xDD, 0x89, 0x83, 0x0F, 0x7C};
  published.resize(kSbusFrameSize, 0x00);

  EXPECT_EQ(bytes_of(make_sbus_frame(channels)), published);

  SbusReceiver receiver;
  receiver.burst(published);
  ASSERT_FALSE(receiver.events.lines.empty());
  EXPECT_EQ(receiver.events.lines[0], frame_line(1, channels));
}

TEST(SbusFrame, PackerPlacesTheFlagsAndEndByte) {
  const SbusFrame frame = make_sbus_frame(Values{}, kSbusFailsafeFlag | kSbusFrameLostFlag, 0x24);
  EXPECT_EQ(frame[0], 0x0F);
  EXPECT_EQ(frame[23], 0x0C);
  EXPECT_EQ(frame[24], 0x24);
}

TEST(SbusDecoder, ChannelValuesRoundTripThroughThePacker) {
  const Values cases[] = {Values(16, 0), Values(16, 2047), kSticks,
                          {1, 2047, 1, 2047, 1, 2047, 1, 2047, 1, 2047, 1, 2047, 1, 2047, 1, 2047}};
  SbusReceiver receiver;
  receiver.receiving();
  for (const Values& channels : cases) {
    receiver.frame(channels);
    EXPECT_EQ(receiver.events.take(), Lines{frame_line(1, channels)});
  }
}

// The first frame differs from the "no failsafe seen yet" state, so it is
// followed by a loss; nothing more until the next periodic check.
TEST(SbusDecoder, FirstFrameIsReportedThenLostUntilTheNextCheck) {
  SbusReceiver receiver;
  receiver.frame(kSticks);
  EXPECT_EQ(receiver.events.take(), (Lines{kSticksLine, "lost 1"}));
  receiver.frame(kSticks);
  EXPECT_TRUE(receiver.events.take().empty());
  receiver.input.periodic_check(receiver.events.now);
  receiver.frame(kSticks);
  EXPECT_EQ(receiver.events.take(), Lines{kSticksLine});
}

// What the line may carry in one burst, and what that burst yields. Either
// way the good frame of the next burst is taken.
struct LineCase {
  const char* name;
  Bytes burst;
  Lines expected;
};

const Bytes kGood = bytes_of(make_sbus_frame(kSticks));
const Bytes kStray = {0x0F};

const LineCase kLineCases[] = {
    {"nothing", {}, {}},
    {"junk", {0x00, 0xFF, 0x12, 0xF0}, {}},
    {"a frame with a bad end byte", bytes_of(make_sbus_frame(kSticks, 0, 0x01)), {}},
    // The 25-byte window from the stray byte ends on the real flags byte.
    {"a stray start byte right before a frame", kStray + kGood, {}},
    {"junk holding a start byte right before a frame", Bytes{0x55, 0x0F, 0x00, 0x00} + kGood, {}},
    {"a frame a byte short", Bytes(kGood.begin(), kGood.end() - 1), {}},
    {"a frame and a stray byte right after it", kGood + Bytes{0x00}, {}},
    {"a frame and a stray start byte right after it", kGood + kStray, {kSticksLine}},
};

TEST(SbusDecoder, TakesOnlyFramesBetweenPauses) {
  for (const LineCase& c : kLineCases) {
    SbusReceiver receiver;
    receiver.receiving();
    receiver.burst(c.burst);
    EXPECT_EQ(receiver.events.take(), c.expected) << c.name;
    receiver.frame(kSticks);
    EXPECT_EQ(receiver.events.take(), Lines{kSticksLine}) << "after " << c.name;
  }
}

TEST(SbusDecoder, FramesBackToBackAreEachTaken) {
  SbusReceiver receiver;
  receiver.receiving();
  const Values other(16, 500);
  receiver.burst(kGood + bytes_of(make_sbus_frame(other)) + kGood);
  EXPECT_EQ(receiver.events.take(), (Lines{kSticksLine, frame_line(1, other), kSticksLine}));
}

// A pause inside a frame splits it: neither half is a frame, and a start
// byte inside the second half does not begin one.
TEST(SbusDecoder, APauseInsideAFrameDropsIt) {
  SbusReceiver receiver;
  receiver.receiving();
  const Bytes start(kGood.begin(), kGood.begin() + 12);
  const Bytes rest(kGood.begin() + 12, kGood.end());
  receiver.burst(start);
  receiver.burst(rest);
  EXPECT_TRUE(receiver.events.take().empty());
}

// A reader that joins a running stream sees its first bytes without the pause
// before them: whatever they are, they yield nothing until the first pause.
TEST(SbusDecoder, JoiningMidStreamWaitsForAPause) {
  for (size_t offset = 0; offset < kSbusFrameSize; ++offset) {
    RcEvents events;
    RcInput input{1, std::make_unique<SbusDecoder>(), events.frame_handler(), events.lost_handler(), events.clock()};
    const Bytes joined = Bytes(kGood.begin() + static_cast<std::ptrdiff_t>(offset), kGood.end()) + kGood;
    input.on_bytes(joined, 1000000);
    input.on_quiet(1010000);
    EXPECT_TRUE(events.lines.empty()) << "joined at byte " << offset;
  }
}

TEST(SbusDecoder, AcceptsOnlyTheKnownEndBytes) {
  struct Case {
    uint8_t end_byte;
    bool accepted;
  };
  constexpr Case cases[] = {{0x00, true},  {0x04, true},  {0x14, true},  {0x24, true},  {0x34, true},
                            {0x01, false}, {0x40, false}, {0x0F, false}, {0xFF, false}};
  SbusReceiver receiver;
  receiver.receiving();
  for (const Case& c : cases) {
    receiver.frame(kSticks, 0, c.end_byte);
    EXPECT_EQ(receiver.events.take().size(), c.accepted ? 1u : 0u) << std::hex << int(c.end_byte);
  }
}

TEST(SbusDecoder, FailsafeChangesEitherWayReportALoss) {
  SbusReceiver receiver;
  receiver.receiving();
  // Into failsafe: the frame itself is never passed on.
  receiver.frame(kSticks, kSbusFailsafeFlag);
  EXPECT_EQ(receiver.events.take(), Lines{"lost 1"});
  receiver.input.periodic_check(receiver.events.now);
  receiver.frame(kSticks, kSbusFailsafeFlag);
  EXPECT_TRUE(receiver.events.take().empty());
  // Out of failsafe: the frame, then the loss of the change.
  receiver.frame(kSticks);
  EXPECT_EQ(receiver.events.take(), (Lines{kSticksLine, "lost 1"}));
  receiver.input.periodic_check(receiver.events.now);
  receiver.frame(kSticks, kSbusFrameLostFlag);
  EXPECT_EQ(receiver.events.take(), Lines{kSticksLine}) << "a lost frame flag alone is no loss";
}

TEST(SbusDecoder, SilenceOfMoreThan300MsIsALoss) {
  SbusReceiver receiver;
  receiver.receiving();
  receiver.frame(kSticks);
  receiver.events.take();
  const uint32_t last = receiver.events.now - 10;
  receiver.input.periodic_check(last + 300);
  EXPECT_TRUE(receiver.events.take().empty());
  receiver.input.periodic_check(last + 301);
  EXPECT_EQ(receiver.events.take(), Lines{"lost 1"});
  receiver.input.periodic_check(last + 1000);
  EXPECT_TRUE(receiver.events.take().empty()) << "one loss per silence";
}

}  // namespace
