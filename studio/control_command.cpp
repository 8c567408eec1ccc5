/*
 * Turns the text of a control datagram into one ControlCommand and builds the JSON answers.
 * Parsing cuts surrounding spaces, CR and LF with trimmed, then takes words split on spaces with
 * next_word. Any word, number or trailing text that does not fit gives a ControlRefusal, whose
 * reason error_json later sends back. status_json writes its fields in a fixed order and passes
 * every string through append_escaped.
 */
#include "studio/control_command.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "studio/studio_settings.h"

namespace {

// Takes the next word from the front of text and leaves text starting at the space after it. If
// only spaces remain, text becomes empty and the word is empty. For example, "  set 3" gives "set"
// and leaves " 3".
std::string_view next_word(std::string_view& text) {
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    text = {};
    return {};
  }
  text.remove_prefix(start);
  // find gives npos when the word runs to the end of the text, and min clips that to the size.
  const size_t end = std::min(text.find(' '), text.size());
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

std::string_view trimmed(std::string_view text) {
  const size_t start = text.find_first_not_of(" \r\n");
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(" \r\n");
  return text.substr(start, end - start + 1);
}

ControlCommand parse_preset(std::string_view rest) {
  const std::string_view action = next_word(rest), number_text = next_word(rest);
  size_t number = 0;
  const auto [end, error] = std::from_chars(number_text.data(), number_text.data() + number_text.size(), number);
  // The number is checked before the action, and it must be the whole word, below kPresetCount and
  // followed by nothing. So "12x" stops from_chars early and is refused, "preset jump 3" gets the
  // action message, and "preset jump" gets the numbers message.
  if (number_text.empty() || error != std::errc{} || end != number_text.data() + number_text.size() ||
      number >= kPresetCount || !trimmed(rest).empty()) {
    return ControlRefusal{"preset numbers are 0 to 127"};
  }
  if (action == "set") return PresetCommand{PresetCommand::Action::kSet, number};
  if (action == "recall") return PresetCommand{PresetCommand::Action::kRecall, number};
  if (action == "reset") return PresetCommand{PresetCommand::Action::kReset, number};
  return ControlRefusal{"preset set, recall or reset"};
}

ControlCommand parse_stream(std::string_view rest) {
  const std::string_view action = next_word(rest);
  if (action == "url") {
    const std::string_view url = trimmed(rest);
    // An empty URL skips the scheme check and is returned as an empty command.
    if (!url.empty() && !valid_stream_url(url)) return ControlRefusal{"not an rtmp:// or rtmps:// URL"};
    return StreamUrlCommand{std::string(url)};
  }
  if (!trimmed(rest).empty()) return ControlRefusal{"unknown stream command"};
  if (action == "start") return StreamStartCommand{};
  if (action == "stop") return StreamStopCommand{};
  return ControlRefusal{"stream url, start or stop"};
}

void append_escaped(std::string& json, std::string_view text) {
  json += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      json += escape;
    } else {
      json += c;
    }
  }
  json += '"';
}

}  // namespace

ControlCommand parse_control_command(std::string_view text) {
  std::string_view rest = trimmed(text);
  const std::string_view word = next_word(rest);
  // "status" takes no arguments, so "status x" falls through to "unknown command".
  if (word == "status" && trimmed(rest).empty()) return StatusRequest{};
  if (word == "preset") return parse_preset(rest);
  if (word == "stream") return parse_stream(rest);
  return ControlRefusal{"unknown command"};
}

std::string masked_stream_url(std::string_view url) {
  const size_t scheme_end = url.find("://");
  const size_t last_slash = url.rfind('/');
  if (scheme_end == std::string_view::npos || last_slash <= scheme_end + 2) return std::string(url);
  return std::string(url.substr(0, last_slash + 1)) + "***";
}

std::string status_json(const StudioStatus& status) {
  std::string json = "{\"rtsp_players\":" + std::to_string(status.rtsp_players) + ",\"stream\":{\"state\":";
  append_escaped(json, status.stream_state);
  json += ",\"reason\":";
  append_escaped(json, status.stream_reason);
  json += ",\"target\":";
  append_escaped(json, status.stream_target);
  json += "},\"presets\":[";
  for (size_t i = 0; i < status.presets.size(); ++i) json += (i ? "," : "") + std::to_string(status.presets[i]);
  json += "],\"recall\":";
  append_escaped(json, status.recall);
  if (status.angles) {
    // Pan and tilt are rounded to the nearest whole number with lround.
    json += ",\"pan\":" + std::to_string(std::lround(status.angles->pan)) +
            ",\"tilt\":" + std::to_string(std::lround(status.angles->tilt)) + "}";
  } else {
    json += ",\"pan\":null,\"tilt\":null}";
  }
  return json;
}

std::string error_json(std::string_view reason) {
  std::string json = "{\"error\":";
  append_escaped(json, reason);
  return json + "}";
}
