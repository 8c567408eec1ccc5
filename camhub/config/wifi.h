// What the box reports about its network: the Wi-Fi networks an interface
// sees, and the IPv4 address of each interface.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/shell.h"

// Sizes of the scan reply and of the interface list, terminating NUL included:
// what would not fit is left out whole.
inline constexpr size_t kScanReplySize = 60000;
inline constexpr size_t kInterfaceListSize = 1024;

// Runs "iwlist <iface> scan" and returns the network names in the order it
// prints them, duplicates included; a hidden network gives an empty name.
std::vector<std::string> scan_wifi(Shell& shell, std::string_view iface);

// {"cmd":"wlanscan","param":"<value>","value":"<name>,<name>..."}, valid JSON
// whatever the names hold, with as many names as fit in kScanReplySize.
std::string wlanscan_reply(std::string_view value, const std::vector<std::string>& names);

// {"name":"wlan0","addr":"192.168.4.1"} for every IPv4 address of every
// interface except "lo", separated by commas, as many as fit in
// kInterfaceListSize. Empty when the interfaces cannot be listed.
std::string list_interfaces();
