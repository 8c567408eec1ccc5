// The box's UDP ports. camhub binds all three; usblink sends the camera's
// telemetry to the data port on 127.0.0.1 and takes command packets back from
// it; viewers (the apps, webview, the tools) talk to the client port.
#pragma once

#include <cstdint>

inline constexpr uint16_t kClientPort = 4242;
inline constexpr uint16_t kDataPort = 5000;
inline constexpr uint16_t kVideoPort = 5001;

// studio: players take the video over RTSP, PTZ controllers drive the gimbal
// over VISCA over IP (UDP), and the web viewer sends studio its text commands
// on the control port, which studio binds to 127.0.0.1 only.
inline constexpr uint16_t kRtspPort = 8554;
inline constexpr uint16_t kViscaPort = 52381;
inline constexpr uint16_t kStudioControlPort = 8555;
