// Every loop of the box's programs: a pass with the time, then a pause of one
// period, until stopped. The pause and the clock are injectable, so a test
// pins the period and drives passes without sleeping.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "common/clock.h"

using PassAction = std::function<void(uint32_t now)>;
using ClockAction = std::function<uint32_t()>;

class PeriodicTask {
 public:
  // Without a sleep action the pause is a wait that stop() and wake() cut short.
  PeriodicTask(uint32_t period_ms, PassAction pass, SleepAction sleep = {}, ClockAction clock = now_ms);
  // Stops and joins the thread that start() made.
  ~PeriodicTask();
  PeriodicTask(const PeriodicTask&) = delete;
  PeriodicTask& operator=(const PeriodicTask&) = delete;

  // Runs the loop on a thread of its own.
  void start();
  // Runs the loop in the calling thread until stop().
  void run();
  // Ends the loop after the pass or pause under way, and joins its thread
  // when start() made one. Safe to call from the pass itself.
  void stop();
  // Ends the pause under way, or the next one when a pass is running, so that
  // the next pass comes at once. Only the default wait can be cut short.
  void wake();

  uint32_t period_ms() const { return period_ms_; }

 private:
  void pause();

  const uint32_t period_ms_;
  PassAction pass_;
  SleepAction sleep_;
  ClockAction clock_;
  std::atomic<bool> stopping_{false};
  bool wake_requested_ = false;  // under mutex_
  std::mutex mutex_;
  std::condition_variable woken_;
  std::thread thread_;
  // The thread inside run(): a stop from there must not join itself. Read by
  // stop() on any thread while start() may still be storing thread_.
  std::atomic<std::thread::id> runner_{};
};
