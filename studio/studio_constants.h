// The fixed ports and paths of studio, the box's bridge to live-production
// tools: players take the video over RTSP, PTZ controllers drive the gimbal
// over VISCA over IP, and the video can be streamed to an RTMP(S) platform.
#pragma once

#include "protocol/ports.h"

inline constexpr const char* kRtspMount = "/live";
// The web viewer's way in (kStudioControlPort): text commands on UDP,
// answered with JSON; only on 127.0.0.1, so nothing outside the box reaches it.
inline constexpr const char* kControlAddress = "127.0.0.1";

// Presets and the stream target, in a file of their own beside camhub's
// settings (whose format the phone apps rely on), written through the boot
// partition writer.
inline constexpr const char* kSettingsPath = "/boot/quelvarin-studio.conf";
