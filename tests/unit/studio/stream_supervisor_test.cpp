/*
 * Tests the retry schedule and the states of StreamSupervisor. After start it is connecting, and
 * one attempt is due at once. Each error moves it to reconnecting with a pause that doubles up to
 * a cap, and going live clears the reason and the pause. Once it has failed or been stopped, later
 * errors and live events change nothing and no attempt is ever due.
 */
#include "studio/stream_supervisor.h"

#include <gtest/gtest.h>

namespace {

using State = StreamSupervisor::State;

TEST(StreamSupervisor, RetriesWithAGrowingPauseUntilLive) {
  StreamSupervisor stream;
  EXPECT_FALSE(stream.attempt_due(0)) << "off";
  stream.start(1000);
  EXPECT_EQ(stream.state(), State::kConnecting);
  EXPECT_TRUE(stream.attempt_due(1000));
  // attempt_due reports a due time only once, so a second query at the same moment is false and
  // the caller makes one connection per true.
  EXPECT_FALSE(stream.attempt_due(1000)) << "once";

  // Each refusal waits twice as long as the one before, up to the longest pause.
  uint32_t now = 1000;
  // The pause doubles from 1000 ms to 16000 ms, and the next doubling, 32000, is held at 30000,
  // which then repeats.
  const uint32_t pauses[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
  for (const uint32_t pause : pauses) {
    SCOPED_TRACE(pause);
    stream.on_error("Connection refused", now);
    EXPECT_EQ(stream.state(), State::kReconnecting);
    EXPECT_EQ(stream.reason(), "Connection refused");
    // One millisecond before the pause ends no attempt is due; the next check, at exactly the
    // pause, is due.
    EXPECT_FALSE(stream.attempt_due(now + pause - 1));
    EXPECT_TRUE(stream.attempt_due(now + pause));
    now += pause;
  }
  stream.on_live();
  EXPECT_EQ(stream.state(), State::kLive);
  EXPECT_EQ(stream.reason(), "");
  stream.on_error("Connection reset", now);
  // Going live resets the doubling, so this error waits only the first pause rather than 30000 ms.
  EXPECT_TRUE(stream.attempt_due(now + StreamSupervisor::kFirstRetryMs)) << "live again: the pause starts small";
}

TEST(StreamSupervisor, FailedAndStoppedStreamsMakeNoAttempts) {
  StreamSupervisor stream;
  stream.start(0);
  stream.on_failed("no stream URL set");
  EXPECT_EQ(stream.state(), State::kFailed);
  EXPECT_STREQ(stream.state_name(), "failed");
  EXPECT_FALSE(stream.attempt_due(100000));
  stream.on_error("late error", 0);
  EXPECT_EQ(stream.state(), State::kFailed) << "a late error does not revive it";

  stream.start(0);
  stream.stop();
  EXPECT_FALSE(stream.attempt_due(100000));
  stream.on_error("late error", 0);
  stream.on_live();
  EXPECT_EQ(stream.state(), State::kOff);
}

}  // namespace
