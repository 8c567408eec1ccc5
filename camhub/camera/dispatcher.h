// JSON camera commands such as {"cmd":"iso","param":"400"}, turned into calls
// of the camera and gimbal builders. Member names are matched without regard
// to case, their values exactly. Commands that are not the camera's (the
// configuration commands) and texts that are not JSON do nothing here.
#pragma once

#include "camhub/camera/commands.h"
#include "camhub/camera/gimbal.h"
#include "camhub/camera/telemetry.h"
#include "camhub/config/json_command.h"
#include "common/status_block.h"

class CameraDispatcher {
 public:
  // The tracking commands also switch the tracking restore; sleep paces the
  // exposure commands (100 ms between their packets).
  CameraDispatcher(CameraCommands& commands, GimbalSpeedState& gimbal, StatusBlock& status,
                   TrackingRestore& tracking_restore, SleepAction sleep);

  void dispatch_camera_command(const JsonCommand& json);

 private:
  CameraCommands& commands_;
  GimbalSpeedState& gimbal_;
  StatusBlock& status_;
  TrackingRestore& tracking_restore_;
  SleepAction sleep_;
};
