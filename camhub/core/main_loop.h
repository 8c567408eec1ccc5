// The once-a-second supervision pass of camhub: client and source time-outs,
// camera report time-outs, the access-point check and the status messages that
// every viewer receives.
#pragma once

#include <cstdint>
#include <functional>

#include "camhub/config/config_record.h"
#include "camhub/message_sink.h"
#include "common/periodic_task.h"
#include "common/shell.h"
#include "common/status_block.h"

// A tracking or histogram report older than this is taken as gone.
inline constexpr uint32_t kReportTimeoutMs = 3000;
inline constexpr uint32_t kMainLoopPeriodMs = 1000;

// Bit 0 always set, bit 1 access point running, bit 2 HDMI enabled, bit 4
// telemetry link up.
uint8_t system_flags(const ConfigRecord& config);

class MainLoop {
 public:
  struct Steps {
    std::function<void(uint32_t now)> expire_clients;
    std::function<void(uint32_t now)> supervise_sources;
  };

  // sleep takes the one-second pause between passes (a stoppable wait when empty).
  MainLoop(StatusBlock& status, ConfigRecord& config, MessageSink& clients, Shell& shell, Steps steps,
           SleepAction sleep = {});

  // One pass at time now (now_ms).
  void pass(uint32_t now);

  // Runs pass every second in the calling thread until stop().
  void run() { task_.run(); }
  void stop() { task_.stop(); }

 private:
  void expire_report_times(uint32_t now);
  void send_link_state(uint8_t link, uint8_t connected);

  StatusBlock& status_;
  ConfigRecord& config_;
  MessageSink& clients_;
  Shell& shell_;
  Steps steps_;
  PeriodicTask task_;
};
