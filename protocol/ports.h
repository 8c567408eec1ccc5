// The box's UDP ports. camhub binds all three; usblink sends the camera's
// telemetry to the data port on 127.0.0.1 and takes command packets back from
// it; viewers (the apps, webview, the tools) talk to the client port.
#pragma once

#include <cstdint>

inline constexpr uint16_t kClientPort = 4242;
inline constexpr uint16_t kDataPort = 5000;
inline constexpr uint16_t kVideoPort = 5001;
