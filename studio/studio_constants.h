// The fixed ports and paths of studio, the box's bridge to live-production
// tools: players take the video over RTSP, PTZ controllers drive the gimbal
// over VISCA over IP, and the video can be streamed to an RTMP(S) platform.
#pragma once

#include <cstdint>

inline constexpr uint16_t kRtspPort = 8554;
inline constexpr const char* kRtspMount = "/live";
// The port that PTZ controllers use for VISCA over IP (UDP).
inline constexpr uint16_t kViscaPort = 52381;
// The web viewer's way in: text commands on UDP, answered with JSON; bound to
// 127.0.0.1 only, so nothing outside the box reaches it.
inline constexpr uint16_t kControlPort = 8555;
inline constexpr const char* kControlAddress = "127.0.0.1";

// Presets and the stream target, in a file of their own beside camhub's
// settings (whose format the phone apps rely on), written through the boot
// partition writer.
inline constexpr const char* kSettingsPath = "/boot/quelvarin-studio.conf";
