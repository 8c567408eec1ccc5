// What studio's control port (kStudioControlPort, 127.0.0.1 only) takes from
// the web viewer: one text command a datagram, answered with one datagram of
// JSON. Both sides check the same facts here: the preset numbers and what a
// stream target may be.
#pragma once

#include <cstddef>
#include <string_view>

// Presets 0 .. kStudioPresets - 1: every number a VISCA data byte can hold (0x00-0x7F).
inline constexpr size_t kStudioPresets = 128;

// An rtmp:// or rtmps:// URL with a host, printable and without blanks, at
// most 1024 characters: it is stored as one line of studio's settings file
// and handed to the RTMP sink.
bool valid_stream_url(std::string_view url);
