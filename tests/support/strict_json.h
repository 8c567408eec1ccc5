// A strict JSON check for the texts camhub writes by hand (configuration
// report, Wi-Fi scan reply). cJSON accepts raw control characters inside
// strings; phone apps' parsers do not, so the tests judge by this one.
#pragma once

#include <string_view>

// True when text is exactly one JSON value by the standard's grammar: no raw
// control characters in strings, only the standard escapes, no trailing
// commas or bytes.
bool is_strict_json(std::string_view text);
