/*
 * Tests the tour step checks and the Tour runner. A StepCheck is a callable fed one ClientMessage
 * at a time; it returns the text of the effect it saw, or nothing, and run_check feeds it a list
 * until the first hit. Tour takes the steps, a start time and a transcript sink, and queues each
 * step's frames for take_frames when that step begins. It advances on receive when the current
 * check fires, and on tick fails a step whose limit has passed and moves on. conclude returns 0
 * only when every step took effect, and the transcript records each outcome with its elapsed
 * milliseconds.
 */
#include "tools/tour.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Messages = std::vector<ClientMessage>;

// An RC message (type 15) with the SBus receiver's pan and tilt (channels 17, 18).
RcMessage rc(int8_t state, uint16_t pan, uint16_t tilt) {
  // Channels are zero-based here, so indexes 16 and 17 are the receiver's channels 17 and 18.
  RcMessage m{state, 32, {}};
  m.channels[16] = pan;
  m.channels[17] = tilt;
  return m;
}

// Only the ISO code and the shutter code are set; every other field is value-initialised to zero.
SettingsMessage settings(uint8_t iso, uint32_t shutter_code) {
  SettingsMessage m{};
  m.iso = iso;
  m.shutter_code = shutter_code;
  return m;
}

// Feeds the messages in order; returns what the check reported, "" if nothing.
std::string run_check(StepCheck check, const Messages& messages) {
  // Stops at the first message whose check returns a value, so later messages can't change the
  // result. A check that never fires gives the empty string, which the tables use for no effect.
  for (const auto& message : messages)
    if (auto seen = check(message)) return *seen;
  return "";
}

TEST(TourChecks, SeeTheEffectOnlyInTheRightMessages) {
  struct Case {
    const char* name;
    StepCheck check;
    Messages messages;
    std::string seen;
  };
  // Most cases feed a message that must not satisfy the check before, or instead of, one that
  // must. A check that fires too eagerly then reports on the wrong message or fires where it
  // should stay silent.
  const Case cases[] = {
      {"link: video connecting is not telemetry", telemetry_connected(),
       {LinkMessage{1, true}, LinkMessage{0, false}}, ""},
      {"link: telemetry connected", telemetry_connected(), {LinkMessage{0, true}}, "telemetry link connected (type 5)"},
      {"record start: a stop report is no recording", recording_is(true), {RecordingMessage{0, 1, 0}}, ""},
      {"record start: state 1 while running", recording_is(true), {RecordingMessage{1, 0, 0}},
       "camera reports recording (type 19)"},
      {"record stop: a running report is no stop", recording_is(false), {RecordingMessage{1, 0, 4}}, ""},
      {"record stop: the stopped flag", recording_is(false), {RecordingMessage{0, 1, 0}},
       "camera reports recording stopped (type 19)"},
      {"iso: code 5 is ISO 400, code 4 is not", settings_show_iso(400), {settings(4, 0), settings(5, 0)},
       "settings report shows ISO 400 (type 2)"},
      {"iso: auto is not 400", settings_show_iso(400), {settings(0, 0)}, ""},
      {"shutter: 1/500 from its code", settings_show_shutter("1/500"), {settings(0, 0x008064), settings(0, 0x0081F4)},
       "settings report shows shutter 1/500 (type 2)"},
      {"report: a Wi-Fi scan result is no configuration report", configuration_report(),
       {JsonMessage{R"({"cmd":"wlanscan","param":"2","value":"a,b"})"}}, ""},
      {"report: text that is not JSON", configuration_report(), {JsonMessage{R"({"app":"pocket",)"}}, ""},
      {"report: keys counted", configuration_report(),
       {JsonMessage{R"({"app":"pocket","vbitrate":4000000,"ifaces":[{"name":"eth0","addr":"10.0.0.2"}]})"}},
       "configuration report received (3 keys)"},
      {"link lost: video going is not telemetry", telemetry_disconnected(),
       {LinkMessage{1, false}, LinkMessage{0, true}}, ""},
      {"link lost: telemetry", telemetry_disconnected(), {LinkMessage{0, false}}, "telemetry link disconnected (type 5)"},
      {"rc state: from the RC message", rc_state_is(4), {rc(1, 992, 992), rc(4, 172, 172)},
       "RC state 4, waiting centre (type 15)"},
      {"rc state: from the system message", rc_state_is(1), {SystemMessage{0x01, 1, 1}},
       "RC state 1, calibrating (type 6)"},
      {"sticks: RC1's channels are not the SBus receiver's", rc_sticks_show(1, 1),
       {RcMessage{1, 32, {1811, 1811}}}, ""},
      {"sticks: tilt not far enough yet", rc_sticks_show(-1, 1), {rc(1, 172, 1300), rc(1, 172, 1811)},
       "RC channels 17, 18 at 172, 1811 (type 15)"},
      {"sticks: no value is not low", rc_sticks_show(-1, -1), {rc(1, 0, 0)}, ""},
      {"sticks: a PWM receiver's on RC1, in µs", rc_sticks_show(1, -1, kPulseSticks),
       {RcMessage{1, 32, {1500, 1500}}, RcMessage{1, 32, {2000, 1000}}}, "RC channels 1, 2 at 2000, 1000 (type 15)"},
  };
  for (const auto& c : cases) EXPECT_EQ(run_check(c.check, c.messages), c.seen) << c.name;
}

TEST(TourChecks, PanMovesFromTheFirstAngleSeenTheShortWayRound) {
  struct Case {
    const char* name;
    int degrees;
    std::vector<int16_t> pans;
    std::string seen;
  };
  // Angles are measured from the first one seen. 14 - 3 = 11 reaches 10, while 12 - 3 = 9 does
  // not. A negative target needs movement to the left, so 0 to -20 passes only for -10.
  const Case cases[] = {
      {"moves right", 10, {3, 8, 14}, "pan angle moved from 3 to 14 degrees"},
      {"not far enough", 10, {3, 8, 12}, ""},
      {"left is not right", 10, {0, -20}, ""},
      {"left", -10, {0, -20}, "pan angle moved from 0 to -20 degrees"},
      // The heading wraps from +90 to -270: 85 to -265 is 10 degrees to the right.
      {"across the wrap", 10, {85, -265}, "pan angle moved from 85 to -265 degrees"},
  };
  for (const auto& c : cases) {
    Messages messages{AttitudeMessage{9000, 0, 0}};  // hundredths: not the angle this check reads
    for (int16_t pan : c.pans) messages.push_back(AnglesMessage{pan, 0, 0});
    EXPECT_EQ(run_check(pan_moves(c.degrees), messages), c.seen) << c.name;
  }
}

TEST(TourChecks, PanHoldsOnlyForReportsInARow) {
  // Builds a list made only of angle reports, with only the first field set.
  auto angles = [](std::initializer_list<int16_t> pans) {
    Messages messages;
    for (int16_t pan : pans) messages.push_back(AnglesMessage{pan, 0, 0});
    return messages;
  };
  // The longest run of equal pans here is two (20, 20 and 24, 24), so three in a row never
  // happens.
  EXPECT_EQ(run_check(pan_holds(3), angles({20, 20, 24, 24, 28})), "");
  // The single 20 starts a run that ends at once; 24 then repeats three times, and the check fires
  // with that value.
  EXPECT_EQ(run_check(pan_holds(3), angles({20, 24, 24, 24})), "pan angle holds at 24 degrees (3 reports)");
  // Other messages between the angle reports do not break the row.
  EXPECT_EQ(run_check(pan_holds(2), {AnglesMessage{0, 0, 0}, LinkMessage{0, true}, AnglesMessage{0, 5, 5}}),
            "pan angle holds at 0 degrees (2 reports)");
}

// Bundles a Tour with the transcript it writes. transcript is declared first, so it is already
// constructed when Tour's constructor starts the first step and may call the sink. The sink holds
// this pointer, so the object is used only where it was built.
struct TourRun {
  std::string transcript;
  Tour tour;
  explicit TourRun(std::vector<TourStep> steps, uint32_t now)
      : tour(std::move(steps), now, [this](std::string_view text) { transcript += text; }) {}
};

TEST(Tour, RunsTheStepsInOrderAndFailsAStepWhoseTimeIsUp) {
  const std::vector<uint8_t> start_frame{0x42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Steps are name, frames, check and limit in ms. Only start carries a frame, which is queued
  // when that step begins.
  std::vector<TourStep> steps = {
      {"connect", {}, telemetry_connected(), 5000},
      {"start", {start_frame}, recording_is(true), 3000},
      {"pan", {}, pan_moves(10), 3000},
      {"stop", {}, recording_is(false), 3000},
  };
  const uint32_t t0 = UINT32_MAX - 1000;  // the clock wraps during the run
  TourRun run(steps, t0);
  // The first step, connect, has no frames, so nothing is queued at construction.
  EXPECT_TRUE(run.tour.take_frames().empty());

  // Connect takes effect 1200 ms after the start, past the wrap of the 32-bit clock. The start
  // step begins at once and queues its frame.
  run.tour.receive(LinkMessage{0, true}, t0 + 1200);
  EXPECT_EQ(run.tour.take_frames(), std::vector<std::vector<uint8_t>>{start_frame});
  EXPECT_TRUE(run.tour.take_frames().empty());  // sent once

  // Start took 300 ms (1500 - 1200). The pan step begins here, and its 3000 ms run to t0 + 4500.
  run.tour.receive(RecordingMessage{1, 0, 0}, t0 + 1500);
  // A pan of 0 is the first angle seen, the reference any move is measured from, so there is no
  // move yet.
  run.tour.receive(AnglesMessage{0, 0, 0}, t0 + 1600);
  run.tour.tick(t0 + 1500 + 2999);
  // One millisecond remains of the pan step's 3000 ms limit.
  EXPECT_EQ(run.tour.until_limit(t0 + 1500 + 2999), 1u);
  run.tour.tick(t0 + 1500 + 3000);  // the pan never came
  EXPECT_FALSE(run.tour.finished());
  // The next step's time runs from the failure.
  run.tour.receive(RecordingMessage{0, 1, 0}, t0 + 4600);
  // Stop began at t0 + 4500 and took effect 100 ms later. It was the last step, so the tour is
  // finished.
  EXPECT_TRUE(run.tour.finished());
  // One step failed, so conclude returns 1.
  EXPECT_EQ(run.tour.conclude(), 1);
  EXPECT_EQ(run.transcript,
            "connect ... telemetry link connected (type 5) (1200 ms)\n"
            "start ... camera reports recording (type 19) (300 ms)\n"
            "pan ... NO EFFECT within 3000 ms\n"
            "stop ... camera reports recording stopped (type 19) (100 ms)\n"
            "tour: 3 of 4 steps took effect; no effect: pan\n");
}

// A step's action runs when that step becomes current. The first runs at construction and the
// third only after the second's check fires; the second step has no action.
TEST(Tour, DoesEachStepsActWhenTheStepBegins) {
  std::vector<std::string> done;
  // act returns a callable that records the given text, capturing done by reference and the text
  // by value.
  const auto act = [&done](std::string what) { return [&done, what] { done.push_back(what); }; };
  TourRun run({{"stop", {}, telemetry_disconnected(), 3000, act("stop stream")},
               {"back", {}, telemetry_connected(), 3000},
               {"pan", {}, pan_moves(10), 3000, act("pan 1")}},
              0);
  EXPECT_EQ(done, std::vector<std::string>{"stop stream"});
  // The disconnect completes step one and starts step two, which has no action, so the list is
  // unchanged.
  run.tour.receive(LinkMessage{0, false}, 100);
  EXPECT_EQ(done, std::vector<std::string>{"stop stream"});
  run.tour.receive(LinkMessage{0, true}, 200);
  EXPECT_EQ(done, (std::vector<std::string>{"stop stream", "pan 1"}));
}

// A command that lands while the bridge is being started again is lost: it
// goes again every second until its effect shows, and no more after that.
TEST(Tour, SendsACommandAgainUntilItShows) {
  // command_step builds the step's own frames. They are copied here, before the step goes into the
  // tour, so there is something to compare against.
  TourStep start = command_step("record start", recording_is(true));
  const std::vector<std::vector<uint8_t>> frames = start.frames;
  TourRun run({start}, 0);
  EXPECT_EQ(run.tour.take_frames(), frames);
  run.tour.tick(999);
  // 999 ms is short of the one-second resend point, so nothing new is queued.
  EXPECT_TRUE(run.tour.take_frames().empty());
  EXPECT_EQ(run.tour.until_limit(999), 1u);
  // At 1000 ms the same frames are queued again.
  run.tour.tick(1000);
  EXPECT_EQ(run.tour.take_frames(), frames);
  run.tour.receive(RecordingMessage{1, 0, 0}, 1500);
  // After the effect at 1500 ms the step is done, so a later tick past another second queues
  // nothing.
  run.tour.tick(2500);
  EXPECT_TRUE(run.tour.take_frames().empty());
  // The only step took effect, so the result is 0.
  EXPECT_EQ(run.tour.conclude(), 0);
}

TEST(TourChecks, FileHasSizeWaitsForTheWholeFile) {
  // Removing the file first makes the check start from a missing file, even if an earlier run left
  // one behind.
  const std::string path = ::testing::TempDir() + "tour_calibration";
  std::remove(path.c_str());
  const StepCheck saved = file_has_size(path, 192);
  // The check looks at the file on each call, whatever the message is. A missing file gives no
  // effect.
  EXPECT_EQ(saved(LinkMessage{0, true}), std::nullopt);
  // The stream is a temporary destroyed at the end of the statement. The bytes are therefore
  // flushed and the file closed before the check reads its size.
  std::ofstream(path) << std::string(100, 'x');
  // 100 of the 192 bytes is not enough.
  EXPECT_EQ(saved(LinkMessage{0, true}), std::nullopt);
  std::ofstream(path) << std::string(192, 'x');
  EXPECT_EQ(saved(LinkMessage{0, true}), path + " holds 192 bytes");
  std::remove(path.c_str());
}

TEST(Tour, SucceedsOnlyWhenEveryStepTookEffect) {
  // No limit is given, so that member keeps its default. The check fires at 10 ms, which is the
  // figure in the transcript.
  TourRun complete({{"connect", {}, telemetry_connected()}}, 0);
  complete.tour.receive(LinkMessage{0, true}, 10);
  EXPECT_EQ(complete.tour.conclude(), 0);
  EXPECT_EQ(complete.transcript, "connect ... telemetry link connected (type 5) (10 ms)\ntour: all 1 steps took effect\n");

  TourRun interrupted({{"connect", {}, telemetry_connected()}, {"start", {}, recording_is(true)}}, 0);
  // abandon ends the tour at once. The current step is written as interrupted, and it and every
  // later step count as no effect.
  interrupted.tour.abandon();
  EXPECT_TRUE(interrupted.tour.finished());
  EXPECT_EQ(interrupted.tour.conclude(), 1);
  EXPECT_EQ(interrupted.transcript, "connect ... interrupted\ntour: 0 of 2 steps took effect; no effect: connect, start\n");
}

}  // namespace
