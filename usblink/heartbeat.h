// Every 500 ms while the stream flows, the two heartbeat packets go to the
// camera as one IN transfer, through the same path as the controller's
// commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/periodic_task.h"

using InWriteAction = std::function<int(const uint8_t* data, size_t length)>;

class Heartbeat {
 public:
  Heartbeat(InWriteAction write_in, SleepAction sleep = {});

  void start() { task_.start(); }
  void run() { task_.run(); }
  void stop() { task_.stop(); }

 private:
  InWriteAction write_in_;
  PeriodicTask task_;
};
