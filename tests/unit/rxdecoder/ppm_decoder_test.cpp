#include "rxdecoder/ppm_decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rxdecoder/rc_input.h"
#include "tests/support/rc_events.h"

namespace {

using Lines = std::vector<std::string>;
using Intervals = std::vector<uint32_t>;

constexpr uint16_t kSyncGapUs = 4000;
constexpr uint32_t kFrameUs = 22500;

// A PPM receiver on RC2's pin as the GPIO alert thread delivers it: a rising
// edge at the start of each channel, the next one a channel value later, one
// more after the last channel, and the frame filled up to 22.5 ms by the sync
// gap, which the next frame's first edge ends. Falling edges are in the stream
// too and must not count.
struct PpmReceiver {
  RcEvents events;
  RcInput input{1, std::make_unique<PpmDecoder>(kSyncGapUs), events.frame_handler(), events.lost_handler(),
                events.clock()};
  uint32_t tick;

  explicit PpmReceiver(uint32_t first_tick = 1000000) : tick(first_tick) { events.now = tick / 1000; }

  void frame(const Intervals& intervals) {
    uint32_t at = tick;
    for (uint32_t interval : intervals) {
      pulse(at);
      at += interval;
    }
    pulse(at);  // the start of the sync gap
    tick += kFrameUs;
    events.now = tick / 1000;
  }
  void frames(const Intervals& intervals, int count) {
    for (int i = 0; i < count; ++i) frame(intervals);
  }
  // The first edge of a next frame: it ends the sync gap of the last one.
  void next_frame_starts() { pulse(tick); }
  void pulse(uint32_t at) {
    input.on_edge(13, 1, at);
    input.on_edge(13, 0, at + 300);
  }
};

const Intervals kSticks = {1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700};
const std::string kSticksLine = "frame 1: 1000 1100 1200 1300 1400 1500 1600 1700 0 0 0 0 0 0 0 0";

struct FrameCase {
  const char* name;
  std::vector<Intervals> frames;
  Lines expected;
};

const FrameCase kFrameCases[] = {
    {"the first sync gap only arms the decoder", {kSticks, kSticks}, {kSticksLine}},
    {"more than 8 channels: the first 8 are kept",
     {kSticks, {1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800, 1900}},
     {kSticksLine}},
    {"the plausible range is 750 to 2250 µs",
     {kSticks, {750, 2250}},
     {"frame 1: 750 2250 0 0 0 0 0 0 0 0 0 0 0 0 0 0"}},
    {"a noise edge splitting a channel drops the frame; the next gap is in step",
     {kSticks, kSticks, {1000, 1100, 200, 1000, 1300, 1400, 1500, 1600, 1700}, kSticks},
     {kSticksLine, kSticksLine}},
    {"a lost edge merging two channels drops the frame",
     {kSticks, {1000, 2300, 1300, 1400, 1500, 1600, 1700}, kSticks},
     {kSticksLine}},
    {"a first channel below 750 µs drops the frame",
     {kSticks, {700, 1100, 1200, 1300, 1400, 1500, 1600, 1700}},
     {}},
    {"a shorter frame reports the previous frame's values above its own",
     {kSticks, kSticks, {1500, 1500, 1500, 1500}},
     {kSticksLine, "frame 1: 1500 1500 1500 1500 1400 1500 1600 1700 0 0 0 0 0 0 0 0"}},
    {"a dropped frame leaves nothing behind for a shorter one",
     {kSticks, {2000, 2000, 2000, 2000, 2000, 300}, {1500, 1500}},
     {"frame 1: 1500 1500 0 0 0 0 0 0 0 0 0 0 0 0 0 0"}},
};

TEST(PpmDecoder, ReportsEachWholeFrameAtItsSyncGap) {
  for (const FrameCase& c : kFrameCases) {
    PpmReceiver receiver;
    for (const Intervals& frame : c.frames) receiver.frame(frame);
    receiver.next_frame_starts();
    EXPECT_EQ(receiver.events.lines, c.expected) << c.name;
  }
}

TEST(PpmDecoder, FramesAcrossTheTickWrap) {
  PpmReceiver receiver(0xFFFFFFFFu - 30000);
  receiver.frames(kSticks, 3);
  receiver.next_frame_starts();
  EXPECT_EQ(receiver.events.lines, (Lines{kSticksLine, kSticksLine}));
}

// Frames that stop are lost after 300 ms. When they come back the decoder
// waits for a sync gap: the edges it joins in the middle of a frame are not
// taken as channels.
TEST(PpmDecoder, AfterALossWaitsForASyncGap) {
  PpmReceiver receiver;
  receiver.frames(kSticks, 3);
  receiver.tick += 400000;
  receiver.events.now = receiver.tick / 1000;
  receiver.input.periodic_check(receiver.events.now);
  receiver.input.periodic_check(receiver.events.now + 1);
  EXPECT_EQ(receiver.events.take(), (Lines{kSticksLine, "lost 1"}));

  // Back in the middle of a frame: channels 5 to 8, then whole frames.
  receiver.frame({1500, 1600, 1700});
  receiver.frame(kSticks);
  receiver.next_frame_starts();
  EXPECT_EQ(receiver.events.take(), (Lines{kSticksLine}));
}

TEST(PpmDecoder, NoiseWithoutFramesIsALoss) {
  PpmReceiver receiver;
  receiver.frames(kSticks, 3);
  // Edges keep coming but never a whole frame in range.
  for (int check = 0; check < 3; ++check) {
    receiver.frames({300, 300, 300, 300}, 9);
    receiver.input.periodic_check(receiver.events.now);
  }
  ASSERT_FALSE(receiver.events.lines.empty());
  EXPECT_EQ(receiver.events.lines.back(), "lost 1");
}

}  // namespace
