// The JSON report of every setting that answers "configrequest".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "camhub/config/config_record.h"

// The report fits this size, terminating NUL included: every text in it is
// bounded by its record field or by the interface list.
inline constexpr size_t kConfigReportSize = 65000;

// 2 for "wlan0", 1 for "wifi0", 0 for anything else (the empty name included).
int interface_number(std::string_view iface);

// One line of JSON: the record's settings under their short keys, then
// "ifaces":[interfaces]. Texts are escaped, so the report stays valid JSON
// whatever an SSID holds. `interfaces` is the list made by list_interfaces().
std::string config_report(const ConfigRecord& record, std::string_view interfaces);
