// The configuration commands of viewer applications: report, change and save
// settings, scan for Wi-Fi networks, reboot, shut down or restart.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "camhub/config/config_file.h"
#include "camhub/config/config_record.h"
#include "camhub/config/json_command.h"
#include "camhub/config/wifi.h"
#include "camhub/message_sink.h"
#include "common/clock.h"
#include "common/shell.h"
#include "common/status_block.h"

// What the handler does to the process and the host besides shell commands;
// tests replace them.
struct ConfigCommandHooks {
  std::function<void(int)> exit_program = [](int status) { std::exit(status); };  // "restart"
  std::function<void(uint32_t)> sleep = sleep_ms;                                  // the pause after an HDMI mode change
  std::function<std::string()> interfaces = list_interfaces;                       // the report's "ifaces"
};

class ConfigCommands {
 public:
  ConfigCommands(ConfigRecord& record, StatusBlock& status, Shell& shell, BootPartition& boot, MessageSink& clients,
                 ConfigPaths paths, ConfigCommandHooks hooks = {});

  // Acts on one JSON command text from the mailbox if its "cmd" is a
  // configuration command; any other text (camera commands, text that is not
  // JSON) is left to the camera dispatcher. Runs on the mailbox thread.
  void handle(const JsonCommand& json);

  struct Command;

 private:
  void send_report();
  void scan(const Command& command);
  void recalibrate();
  void update_param(const Command& command);
  void change_hdmi_mode(const Command& command);

  ConfigRecord& record_;
  StatusBlock& status_;
  Shell& shell_;
  BootPartition& boot_;
  MessageSink& clients_;
  ConfigPaths paths_;
  ConfigCommandHooks hooks_;
};
