/*
 * Drives a PwmDecoder on RC1's eight pins through an RcInput with made-up edges and checks the
 * frame and loss lines that RcEvents records. PwmReceiver lays out one 20 ms period at a time and
 * moves the millisecond clock along with the µs tick. The cases cover the 750 to 2250 µs range,
 * the 300 ms hold on a silent pin, the three-live-pin minimum, the tick wrap and a fresh start
 * after a loss.
 */
#include "rxdecoder/pwm_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "rxdecoder/rc_input.h"
#include "tests/support/rc_events.h"

namespace {

using Lines = std::vector<std::string>;
using Widths = std::array<uint32_t, 8>;

// RC1's pins, channel 0 first.
constexpr std::array<unsigned, 8> kPins = {17, 27, 22, 23, 18, 24, 4, 25};
constexpr uint32_t kPeriodUs = 20000;
constexpr uint32_t kNoPulse = 0;

// A PWM receiver on RC1 as the GPIO alert thread delivers it: every 20 ms
// each pin in turn is high for its channel's width.
struct PwmReceiver {
  RcEvents events;
  RcInput input{0, std::make_unique<PwmDecoder>(kPins), events.frame_handler(), events.lost_handler(),
                events.clock()};
  uint32_t tick;

  explicit PwmReceiver(uint32_t first_tick = 1000000) : tick(first_tick) { events.now = tick / 1000; }

  // One period; a width of kNoPulse leaves that pin low.
  void period(const Widths& widths) {
    for (size_t i = 0; i < kPins.size(); ++i) {
      if (widths[i] == kNoPulse) continue;
      // Pins rise 2500 µs apart, so eight pulses of up to 2250 µs fit in 20 ms without overlap:
      // the last one rises at 17500 and falls by 19750.
      const uint32_t rise = tick + static_cast<uint32_t>(i) * 2500;
      edge(kPins[i], 1, rise);
      edge(kPins[i], 0, rise + widths[i]);
    }
    tick += kPeriodUs;
    // The clock gains 20 ms per period, so period counts map straight to milliseconds of silence.
    events.now += kPeriodUs / 1000;
  }
  void periods(const Widths& widths, int count) {
    for (int i = 0; i < count; ++i) period(widths);
  }
  void edge(unsigned pin, unsigned level, uint32_t at) { input.on_edge(pin, level, at); }
};

const Widths kSticks = {1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700};

struct Period {
  Widths widths;
  int count;
};

struct WidthCase {
  const char* name;
  std::vector<Period> periods;
  std::string last_frame;
};

// Pin 17 last pulses in the first period. Reports in the 14th silent period after it fall under
// 300 ms later, by either the tick or the clock, so the width holds. Those in the 16th fall over
// 300 ms, so it reads 0.
const WidthCase kWidthCases[] = {
    {"each pin is its own channel, in pin order", {{kSticks, 1}}, "frame 0: 1000 1100 1200 1300 1400 1500 1600 1700"},
    {"the plausible range is 750 to 2250 µs",
     {{{750, 2250, 1500, 1500, 1500, 1500, 1500, 1500}, 1}},
     "frame 0: 750 2250 1500 1500 1500 1500 1500 1500"},
    {"a 20 µs glitch, and pulses just outside the range, keep the last width",
     {{kSticks, 1}, {{20, 749, 2251, 2500, 3000, 1500, 1600, 1700}, 1}},
     "frame 0: 1000 1100 1200 1300 1400 1500 1600 1700"},
    {"a loose lead reads 0 once silent for more than 300 ms",
     {{kSticks, 1}, {{kNoPulse, 1100, 1200, 1300, 1400, 1500, 1600, 1700}, 16}},
     "frame 0: 0 1100 1200 1300 1400 1500 1600 1700"},
    {"a loose lead keeps its width for 300 ms",
     {{kSticks, 1}, {{kNoPulse, 1100, 1200, 1300, 1400, 1500, 1600, 1700}, 14}},
     "frame 0: 1000 1100 1200 1300 1400 1500 1600 1700"},
    {"a lead that only glitches counts as loose",
     {{kSticks, 1}, {{20, 1100, 1200, 1300, 1400, 1500, 1600, 1700}, 16}},
     "frame 0: 0 1100 1200 1300 1400 1500 1600 1700"},
    {"a lead back in place counts at once",
     {{kSticks, 1}, {{kNoPulse, 1100, 1200, 1300, 1400, 1500, 1600, 1700}, 16}, {kSticks, 1}},
     "frame 0: 1000 1100 1200 1300 1400 1500 1600 1700"},
    {"three live pins are a receiver",
     {{{1000, 1100, 1200, kNoPulse, kNoPulse, kNoPulse, kNoPulse, kNoPulse}, 1}},
     "frame 0: 1000 1100 1200 0 0 0 0 0"},
};

TEST(PwmDecoder, ReportsPlausibleWidthsPerChannel) {
  for (const WidthCase& c : kWidthCases) {
    PwmReceiver receiver;
    for (const Period& period : c.periods) receiver.periods(period.widths, period.count);
    ASSERT_FALSE(receiver.events.lines.empty()) << c.name;
    EXPECT_EQ(receiver.events.lines.back(), c.last_frame) << c.name;
  }
}

TEST(PwmDecoder, EveryPlausiblePulseReportsAllWidths) {
  PwmReceiver receiver;
  // Pins 0 to 3 pulse and 4 to 7 never do. No line comes from the first two pulses, and channels
  // that have not pulsed read 0.
  receiver.period({1000, 1100, 1200, 1300, kNoPulse, kNoPulse, kNoPulse, kNoPulse});
  // Reports begin with the third live pin, one a pulse.
  EXPECT_EQ(receiver.events.take(),
            (Lines{"frame 0: 1000 1100 1200 0 0 0 0 0", "frame 0: 1000 1100 1200 1300 0 0 0 0"}));
}

TEST(PwmDecoder, APulseAcrossTheTickWrapIsMeasured) {
  // Starts 8000 µs before the wrap. Pin 23 rises 500 µs before it and falls at 799 after it, yet
  // still reads 1300.
  PwmReceiver receiver(0xFFFFFFFFu - 2500 * 3 - 500);
  receiver.period(kSticks);
  EXPECT_EQ(receiver.events.lines.back(), "frame 0: 1000 1100 1200 1300 1400 1500 1600 1700");
}

// Fewer than three live pins are no receiver: nothing is reported, and the
// input's silence rule then reports the loss, so that the positions of the
// last frames do not stay published.
TEST(PwmDecoder, FewerThanThreeLivePinsAreALoss) {
  // For 0 to 3 live pins, three rounds of ten periods with a check after each cover 600 ms. Frames
  // should stop only with fewer than three live pins, so only then should the last line be a loss.
  for (int live = 0; live <= 3; ++live) {
    PwmReceiver receiver;
    receiver.period(kSticks);
    Widths some{};
    for (int i = 0; i < live; ++i) some[static_cast<size_t>(i)] = kSticks[static_cast<size_t>(i)];
    for (int check = 0; check < 3; ++check) {
      receiver.periods(some, 10);
      receiver.input.periodic_check(receiver.events.now);
    }
    const bool lost = !receiver.events.lines.empty() && receiver.events.lines.back() == "lost 0";
    EXPECT_EQ(lost, live < 3) << live << " live pins";
  }
}

TEST(PwmDecoder, EdgesOfOtherPinsAndFallingEdgesAloneAreIgnored) {
  PwmReceiver receiver;
  receiver.edge(5, 1, 1000);
  receiver.edge(5, 0, 2500);
  // Pin 5 is not one of RC1's pins, and this fall has no rise before it, so neither gives a width.
  // The period that follows has only two live pins, too few to report.
  receiver.edge(17, 0, 3000);  // no rising edge before it
  receiver.period({1000, 1100, kNoPulse, kNoPulse, kNoPulse, kNoPulse, kNoPulse, kNoPulse});
  EXPECT_TRUE(receiver.events.lines.empty());
}

TEST(PwmDecoder, AfterALossStartsAfresh) {
  PwmReceiver receiver;
  receiver.period(kSticks);
  // Both clocks move 400 ms with no edges, past the 300 ms silence rule, so the checks report the
  // loss. take() then clears the lines before the new period.
  receiver.events.now += 400;
  receiver.tick += 400000;
  receiver.input.periodic_check(receiver.events.now);
  receiver.input.periodic_check(receiver.events.now + 200);
  receiver.events.take();
  // The widths of before the loss are gone: only what pulses now is reported.
  receiver.period({1000, 1100, 1200, kNoPulse, kNoPulse, kNoPulse, kNoPulse, kNoPulse});
  EXPECT_EQ(receiver.events.take(), Lines{"frame 0: 1000 1100 1200 0 0 0 0 0"});
}

}  // namespace
