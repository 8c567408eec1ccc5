// studio's control interface for the web viewer: one text command a UDP
// datagram to 127.0.0.1:8555, answered with one datagram of JSON (the status
// below, or {"error":"..."} for a refused command).
//
//   status                       nothing but the answer
//   preset set N                 the gimbal's angles now become preset N (0-127)
//   preset recall N              turn to preset N (the answer comes at once;
//                                "recall" in later statuses tells how it ended)
//   preset reset N               forget preset N
//   stream url URL               the platform's rtmp:// or rtmps:// ingest URL
//                                with its key; "stream url" alone clears it
//   stream start | stream stop
//
// Status: {"rtsp_players":1,"stream":{"state":"live","reason":"","target":
// "rtmp://host/app/***"},"presets":[0,3],"recall":"reached","pan":-12,"tilt":5}
// with "state" one of off, connecting, live, reconnecting, failed; "reason"
// says why for reconnecting and failed; the target hides the stream key; pan
// and tilt are null until camhub has reported the gimbal's angles.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/studio_control.h"
#include "studio/preset_loop.h"

struct StatusRequest {};
struct PresetCommand {
  enum class Action { kSet, kRecall, kReset } action;
  size_t number;
};
struct StreamUrlCommand {
  std::string url;
};
struct StreamStartCommand {};
struct StreamStopCommand {};
struct ControlRefusal {
  std::string reason;
};

using ControlCommand = std::variant<StatusRequest, PresetCommand, StreamUrlCommand, StreamStartCommand,
                                    StreamStopCommand, ControlRefusal>;

ControlCommand parse_control_command(std::string_view text);

// The URL without its last path segment (the stream key): "rtmp://host/app/***".
std::string masked_stream_url(std::string_view url);

struct StudioStatus {
  size_t rtsp_players;
  const char* stream_state;
  std::string stream_reason;
  std::string stream_target;  // masked
  std::vector<size_t> presets;
  const char* recall;
  std::optional<GimbalAngles> angles;
};

std::string status_json(const StudioStatus& status);
std::string error_json(std::string_view reason);
