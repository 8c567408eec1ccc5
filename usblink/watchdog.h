// Ends the program when the stream stops: one tick every 500 ms, reset by
// every successful OUT read. It fires on the 3rd tick without a read while the
// stream flows (about 1 to 1.5 s after it stops) and on the 10th while no
// stream has begun (about 4.5 s after start).
#pragma once

#include <atomic>
#include <functional>

#include "common/periodic_task.h"

class Watchdog {
 public:
  static constexpr int kStreamingLimit = 3;
  static constexpr int kWaitingLimit = 10;

  // on_fire runs once, on the watchdog's thread, and the ticks end.
  Watchdog(std::function<bool()> usb_active, std::function<void()> on_fire, SleepAction sleep = {});

  void start() { task_.start(); }
  // The ticks in the calling thread, until it fires.
  void run() { task_.run(); }
  // A successful OUT read.
  void reset() { count_.store(0); }

 private:
  void tick();

  std::function<bool()> usb_active_;
  std::function<void()> on_fire_;
  std::atomic<int> count_{0};
  PeriodicTask task_;
};
