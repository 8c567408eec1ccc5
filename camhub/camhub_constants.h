// The fixed names and addresses of camhub on the box; its ports are the
// protocol's (protocol/ports.h).
#pragma once

#include "common/version.h"
#include "protocol/ports.h"

// Only the local bridge sends telemetry; the other endpoints face the Wi-Fi.
inline constexpr const char* kDataBindAddress = "127.0.0.1";
inline constexpr const char* kAnyAddress = "0.0.0.0";

inline constexpr const char* kAccessPointCheck = "pidof hostapd > /dev/null";

// The programs that camhub stops after a change that they read at start-up
// (whatever started them starts them again).
inline constexpr const char* kStopRaspivid = "killall -q raspivid";
inline constexpr const char* kStopRcDecoder = "killall -q rxdecoder";
