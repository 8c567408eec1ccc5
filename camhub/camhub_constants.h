// The fixed names and addresses of camhub on the box; its ports are the
// protocol's (protocol/ports.h).
#pragma once

#include "common/version.h"
#include "protocol/ports.h"

// Every sender of telemetry and video is on the box itself (the USB bridge
// and its video carrier, a local camera pipeline): the two sources take
// datagrams on the loopback only, so nothing on the Wi-Fi can inject video
// into every viewer's decoder. The client endpoint faces the Wi-Fi.
inline constexpr const char* kSourceBindAddress = "127.0.0.1";
inline constexpr const char* kAnyAddress = "0.0.0.0";

inline constexpr const char* kAccessPointCheck = "pidof hostapd > /dev/null";

// The programs that camhub stops after a change that they read at start-up
// (whatever started them starts them again).
inline constexpr const char* kStopRaspivid = "killall -q raspivid";
inline constexpr const char* kStopRcDecoder = "killall -q rxdecoder";
