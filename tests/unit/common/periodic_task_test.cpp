#include "common/periodic_task.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace {

// Each pass receives the clock's time; a pause of one period follows every
// pass but the one that stops the loop.
TEST(PeriodicTask, PassesTakeTheClockAndPausesTakeThePeriod) {
  std::vector<uint32_t> passes;
  std::vector<uint32_t> pauses;
  uint32_t clock = 1000;
  PeriodicTask* running = nullptr;
  PeriodicTask task(
      20,
      [&](uint32_t now) {
        passes.push_back(now);
        if (passes.size() == 3) running->stop();
      },
      [&](uint32_t ms) {
        pauses.push_back(ms);
        clock += ms;
      },
      [&] { return clock; });
  running = &task;
  task.run();
  EXPECT_EQ(passes, (std::vector<uint32_t>{1000, 1020, 1040}));
  EXPECT_EQ(pauses, (std::vector<uint32_t>{20, 20}));
}

// Without an injected pause the wait ends as soon as the task is stopped, so
// a program ends without waiting out a long period.
TEST(PeriodicTask, StopCutsTheDefaultWaitShort) {
  std::promise<void> first_pass;
  int passes = 0;
  PeriodicTask task(3600 * 1000, [&](uint32_t) {
    if (++passes == 1) first_pass.set_value();
  });
  task.start();
  first_pass.get_future().wait();
  task.stop();
  EXPECT_EQ(passes, 1);
}

// A wake ends the default wait at once; one given during a pass ends the pause
// after it, so nothing posted meanwhile waits out a period.
TEST(PeriodicTask, WakeStartsTheNextPassAtOnce) {
  std::promise<void> first_pass;
  std::promise<void> third_pass;
  int passes = 0;
  PeriodicTask* running = nullptr;
  PeriodicTask task(3600 * 1000, [&](uint32_t) {
    ++passes;
    if (passes == 1) first_pass.set_value();
    if (passes == 2) running->wake();
    if (passes == 3) third_pass.set_value();
  });
  running = &task;
  task.start();
  first_pass.get_future().wait();
  task.wake();
  // Bounded only so that a failure ends the test instead of hanging it.
  const bool woken = third_pass.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  task.stop();
  EXPECT_TRUE(woken);
  EXPECT_EQ(passes, 3);
}

}  // namespace
