// Ends the program when the stream stops: one tick every 500 ms, reset by
// every successful OUT read and when the endpoints open. It fires on the 3rd
// tick without a read while the stream flows (about 1 to 1.5 s after it
// stops) and on the 10th while no stream has begun (about 4.5 s after start,
// or after the camera connected).
//
// It also keeps the last-resort ending: every ending of the program runs on
// the main thread, which the other threads only ask; when an ending has been
// asked for kLastResortMs and the process still runs (the main thread is
// stuck), the watchdog ends the process itself with that ending's status.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "common/periodic_task.h"

class Watchdog {
 public:
  static constexpr int kStreamingLimit = 3;
  static constexpr int kWaitingLimit = 10;
  static constexpr uint32_t kLastResortMs = 2000;

  struct LastResort {
    // The status of the ending asked for, or -1 while none is.
    std::function<int()> asked_status;
    // Ends the process with the status; does not return in the program.
    std::function<void(int status)> end;
  };

  // on_fire runs once, on the watchdog's thread; the ticks go on for the last
  // resort.
  Watchdog(std::function<bool()> usb_active, std::function<void()> on_fire, SleepAction sleep = {},
           LastResort last_resort = {}, ClockAction clock = now_ms);

  void start() { task_.start(); }
  // The ticks in the calling thread, until stop().
  void run() { task_.run(); }
  void stop() { task_.stop(); }
  // A successful OUT read, or the endpoints opened.
  void reset() { count_.store(0); }
  // One tick, as the watchdog's thread makes it every 500 ms.
  void tick(uint32_t now);

 private:
  void check_last_resort(uint32_t now);

  std::function<bool()> usb_active_;
  std::function<void()> on_fire_;
  LastResort last_resort_;
  std::atomic<int> count_{0};
  bool fired_ = false;
  bool ending_seen_ = false;  // an ending was asked at ending_seen_ms_ or before
  uint32_t ending_seen_ms_ = 0;
  PeriodicTask task_;
};
