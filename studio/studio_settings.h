// studio's own settings file: the presets and the stream target. Text, one
// "key=value" a line, "#" starts a comment line:
//   stream_url=rtmps://live.example.com/app/stream-key
//   preset_3=-42.0 12.0        (pan and tilt in degrees)
// Lines that do not parse are skipped, so a damaged line costs only itself.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/boot_partition.h"
#include "protocol/studio_control.h"
#include "studio/preset_loop.h"

inline constexpr size_t kPresetCount = kStudioPresets;

struct StudioSettings {
  std::string stream_url;
  std::array<std::optional<GimbalAngles>, kPresetCount> presets;
};

StudioSettings parse_studio_settings(std::string_view text);
std::string format_studio_settings(const StudioSettings& settings);

// Reads the file; a missing or unreadable file gives empty settings.
StudioSettings load_studio_settings(const std::string& path);
// Writes the whole file through the boot partition writer (atomic replace).
bool save_studio_settings(BootPartition& boot, const std::string& path, const StudioSettings& settings);
