// The command mailbox thread: every 50 ms it takes the JSON command waiting in
// the status block's mailbox and gives it to the configuration commands and
// then to the camera dispatcher; it also sends the RC focus point once the
// stick has rested, and the RC channel values to the viewer applications.
#pragma once

#include <cstdint>
#include <functional>

#include "camhub/camera/commands.h"
#include "camhub/camera/rc_control.h"
#include "camhub/config/config_record.h"
#include "camhub/config/json_command.h"
#include "camhub/message_sink.h"
#include "common/periodic_task.h"
#include "common/status_block.h"

inline constexpr uint32_t kMailboxPeriodMs = 50;

// Executes one JSON command text; ignores commands that are not its own.
using CommandHandler = std::function<void(const JsonCommand& json)>;

class CommandMailbox {
 public:
  // sleep takes the 50 ms period (a wait that wake() cuts short when empty).
  CommandMailbox(StatusBlock& status, const ConfigRecord& config, CameraCommands& commands, MessageSink& sink,
                 PendingFocusPoint& focus_change, CommandHandler config_commands, CommandHandler camera_commands,
                 SleepAction sleep);

  // One pass at time now (now_ms).
  void pass(uint32_t now);

  // Runs pass every 50 ms on a thread of its own until stop().
  void start() { task_.start(); }
  void stop() { task_.stop(); }
  // A command was posted in this process: the next pass comes at once. The
  // 50 ms period still serves writers in other processes.
  void wake() { task_.wake(); }

 private:
  void send_rc_channels();

  StatusBlock& status_;
  const ConfigRecord& config_;
  CameraCommands& commands_;
  MessageSink& sink_;
  PendingFocusPoint& focus_change_;
  CommandHandler config_commands_;
  CommandHandler camera_commands_;
  SleepAction sleep_;
  uint32_t last_rc_message_time_ = 0;
  PeriodicTask task_{kMailboxPeriodMs, [this](uint32_t now) { pass(now); }, sleep_};
};
