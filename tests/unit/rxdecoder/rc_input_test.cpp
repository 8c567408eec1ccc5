#include "rxdecoder/rc_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/rc_events.h"

namespace {

using Lines = std::vector<std::string>;

// A protocol whose every byte is a frame of that one value; 0xEE is the
// receiver reporting its link gone, 0 yields nothing.
class OneByteFrames : public RcProtocol {
 public:
  explicit OneByteFrames(int& resets) : resets_(resets) {}
  RcResult on_byte(uint8_t byte, uint32_t) override {
    if (byte == 0) return std::nullopt;
    if (byte == 0xEE) return RcFrame{{}, true};
    value_[0] = byte;
    return RcFrame{value_};
  }
  void reset() override { ++resets_; }

 private:
  int& resets_;
  uint16_t value_[1] = {};
};

// A step of a case: a byte arriving at a time, or the main loop's check with
// the time it read (which may be older than the last frame's stamp).
struct Step {
  enum { kByte, kCheck } what;
  uint32_t at_ms;
  uint8_t byte = 0;
};

struct LossCase {
  const char* name;
  std::vector<Step> steps;
  Lines expected;
};

const LossCase kLossCases[] = {
    {"silence of exactly 300 ms is no loss, 301 ms is, once",
     {{Step::kByte, 1000, 7}, {Step::kCheck, 1300}, {Step::kCheck, 1301}, {Step::kCheck, 2000}},
     {"frame 1: 7", "lost 1"}},
    {"a frame stamped after the check read its time is fresh",
     {{Step::kByte, 1000, 7}, {Step::kByte, 1500, 8}, {Step::kCheck, 1400}, {Step::kCheck, 1600}},
     {"frame 1: 7", "frame 1: 8"}},
    {"no loss before the first frame",
     {{Step::kByte, 1000, 0}, {Step::kCheck, 100000}},
     {}},
    {"after a loss frames wait for the next check",
     {{Step::kByte, 1000, 7}, {Step::kCheck, 1400}, {Step::kByte, 1450, 8}, {Step::kCheck, 1600},
      {Step::kByte, 1610, 9}},
     {"frame 1: 7", "lost 1", "frame 1: 9"}},
    {"the receiver's own loss comes after its frame, and once",
     {{Step::kByte, 1000, 7}, {Step::kByte, 1010, 0xEE}, {Step::kByte, 1020, 0xEE}, {Step::kCheck, 1200},
      {Step::kByte, 1210, 0xEE}, {Step::kCheck, 5000}},
     {"frame 1: 7", "lost 1"}},
};

TEST(RcInputLoss, FollowsTheSilenceRule) {
  for (const LossCase& c : kLossCases) {
    RcEvents events;
    int resets = 0;
    RcInput input{1, std::make_unique<OneByteFrames>(resets), events.frame_handler(), events.lost_handler(),
                  events.clock()};
    for (const Step& step : c.steps) {
      events.now = step.at_ms;
      if (step.what == Step::kCheck) {
        input.periodic_check(step.at_ms);
      } else {
        const uint8_t bytes[] = {step.byte};
        input.on_bytes(bytes, step.at_ms * 1000);
      }
    }
    EXPECT_EQ(events.lines, c.expected) << c.name;
  }
}

TEST(RcInputLoss, PutsTheProtocolBackToResync) {
  RcEvents events;
  int resets = 0;
  RcInput input{1, std::make_unique<OneByteFrames>(resets), events.frame_handler(), events.lost_handler(),
                events.clock()};
  const uint8_t frame[] = {7};
  input.on_bytes(frame, 1000000);
  input.periodic_check(events.now + 301);
  EXPECT_EQ(resets, 1);
}

// The calibration save runs inside the frame handler and takes a while. The
// main loop's check must neither wait for it nor count its time as silence.
TEST(RcInputHandlers, ASlowHandlerNeitherBlocksTheCheckNorCountsAsSilence) {
  RcEvents events;
  int resets = 0;
  std::unique_ptr<RcInput> input;
  bool check_finished = false;
  const RcFrameHandler slow_save = [&](uint8_t, const uint16_t*, size_t) {
    events.now += 1000;
    auto finished = std::async(std::launch::async, [&] { input->periodic_check(events.now); });
    check_finished = finished.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    // A check stuck behind the handler would never return: end here.
    if (!check_finished) std::abort();
  };
  input = std::make_unique<RcInput>(1, std::make_unique<OneByteFrames>(resets), slow_save, events.lost_handler(),
                                    events.clock());
  const uint8_t frame[] = {7};
  input->on_bytes(frame, 1000000);
  EXPECT_TRUE(check_finished);
  input->periodic_check(events.now + 300);
  EXPECT_TRUE(events.lines.empty()) << "silence counts from the handler's end";
  input->periodic_check(events.now + 301);
  EXPECT_EQ(events.lines, Lines{"lost 1"});
}

}  // namespace
