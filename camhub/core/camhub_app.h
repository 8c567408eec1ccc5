// All of camhub's modules, one instance each, wired together, and the steps of
// its start-up. main() runs the steps in order.
#pragma once

#include <memory>

#include "camhub/camera/commands.h"
#include "camhub/camera/dispatcher.h"
#include "camhub/camera/gimbal.h"
#include "camhub/camera/mailbox.h"
#include "camhub/camera/packet.h"
#include "camhub/camera/rc_control.h"
#include "camhub/camera/telemetry.h"
#include "camhub/config/config_commands.h"
#include "camhub/config/config_file.h"
#include "camhub/config/config_record.h"
#include "camhub/core/main_loop.h"
#include "camhub/net/clients.h"
#include "camhub/net/sources.h"
#include "common/shell.h"
#include "common/status_block.h"

class CamhubApp {
 public:
  // The status block is mapped before anything else exists.
  explicit CamhubApp(StatusBlock& status);

  void print_banner();
  void write_identity();
  void load_configuration();
  void write_version();
  void copy_display_switches();
  int init_network();
  int init_sources();
  void start_control();
  void run_main_loop();

 private:
  StatusBlock& status_;
  ConfigRecord config_{};
  ConfigPaths paths_;
  SystemShell shell_;
  BootPartition boot_{shell_};

  ClientHub clients_;
  Sources sources_;
  CameraLink link_;
  CameraCommands commands_;
  GimbalSpeedState gimbal_;
  TelemetryDecoder telemetry_;
  CameraDispatcher dispatcher_;
  ConfigCommands config_commands_;
  RcControl rc_control_;
  CommandMailbox mailbox_;
  MainLoop main_loop_;
};
