/*
 * Builds camhub's JSON command from a typed line: it trims the line, splits it into words with
 * quote grouping, then pairs each argument with a member name chosen by the command word.
 */
#include "tools/command_text.h"

#include <cctype>
#include <vector>

#include "common/json_text.h"

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    std::string word;
    // A quoted word runs to the next double quote, blanks included, and may be empty; the quotes
    // themselves are dropped.
    if (line[i] == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) word += line[i];
      ++i;  // closing quote, or the end of an unterminated one
    } else {
      for (; i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])); ++i) word += line[i];
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::string json_string(std::string_view text) {
  std::string quoted = "\"";
  quoted += json_text(text);
  quoted += '"';
  return quoted;
}

// Member names of the arguments after "cmd", by the kind of command.
std::vector<std::string> member_names(std::string_view command, size_t count) {
  std::vector<std::string> names;
  // With three arguments, updateparam and rc get name, value, value2; wlan gets param, value,
  // value2; any other command gets param, value1, value2.
  const bool config_style = command == "updateparam" || command == "rc";
  for (size_t i = 0; i < count; ++i) {
    if (config_style)
      names.push_back(i == 0 ? "name" : i == 1 ? "value" : "value" + std::to_string(i));
    else if (command == "wlan")
      names.push_back(i == 0 ? "param" : i == 1 ? "value" : "value" + std::to_string(i));
    else
      names.push_back(i == 0 ? "param" : "value" + std::to_string(i));
  }
  return names;
}

}  // namespace

std::string command_json(std::string_view line) {
  line = trim(line);
  // A blank line gives an empty string and raw JSON passes through untouched, so below, words
  // always holds at least the command word.
  if (line.empty() || line.front() == '{') return std::string(line);
  const std::vector<std::string> words = split_words(line);
  // There is one name per argument, so names[i - 1] below pairs with words[i].
  const std::vector<std::string> names = member_names(words[0], words.size() - 1);
  std::string json = "{\"cmd\":";
  json += json_string(words[0]);
  for (size_t i = 1; i < words.size(); ++i) {
    json += ',';
    json += json_string(names[i - 1]);
    json += ':';
    json += json_string(words[i]);
  }
  return json + "}";
}
