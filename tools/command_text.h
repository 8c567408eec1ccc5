// Turns what a user types in a viewer into the JSON command camhub expects.
#pragma once

#include <string>
#include <string_view>

// A line starting with "{" is taken as raw JSON and returned as typed. Any other
// line is words: the command, then its arguments, with double quotes grouping
// words that hold blanks ("color \"black white\""):
//   record start            -> {"cmd":"record","param":"start"}
//   wb custom 5600          -> {"cmd":"wb","param":"custom","value1":"5600"}
//   updateparam osd_enabled 1 -> {"cmd":"updateparam","name":"osd_enabled","value":"1"}
//   rc showchannels 1       -> {"cmd":"rc","name":"showchannels","value":"1"}
//   wlan scan 2             -> {"cmd":"wlan","param":"scan","value":"2"}
// Configuration commands name their members "name", "value", "value2", ...;
// camera commands "param", "value1", "value2", ...
// Returns "" for a blank line.
std::string command_json(std::string_view line);
