// camhub's camera link on a recording port, as the tests of the camera modules
// use it: a status block and configuration of their own, the port that keeps
// every packet sent, and the commands and gimbal speed state on top. Pauses
// inside commands are not waited.
#pragma once

#include "camhub/camera/commands.h"
#include "camhub/camera/gimbal.h"
#include "camhub/camera/packet.h"
#include "camhub/config/config_record.h"
#include "common/status_block.h"
#include "tests/support/recording_port.h"

struct CameraRig {
  StatusBlock status{};
  ConfigRecord config{};
  RecordingPort port;
  CameraLink link{port};
  CameraCommands commands{link, [](uint32_t) {}};
  GimbalSpeedState gimbal{commands, config, status};
};
