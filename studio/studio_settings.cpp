/*
 * Reads and writes studio's settings text. parse_studio_settings walks the text line by line,
 * keeps the last stream_url line and sets each preset whose number and two angles parse, ignoring
 * everything else. format_studio_settings writes the same keys back, so a file it wrote parses to
 * the same URL and to presets rounded to a tenth of a degree.
 */
#include "studio/studio_settings.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

constexpr std::string_view kStreamUrlKey = "stream_url";
constexpr std::string_view kPresetPrefix = "preset_";

// Leading spaces are skipped and text is advanced past the number, so two calls on "-42.0 12.0"
// read -42 and then 12.
std::optional<double> read_number(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{}) return std::nullopt;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return value;
}

std::optional<GimbalAngles> parse_angles(std::string_view text) {
  const auto pan = read_number(text);
  const auto tilt = read_number(text);
  // Anything but spaces after the tilt, such as a third number, rejects the line.
  if (!pan || !tilt || text.find_first_not_of(' ') != std::string_view::npos) return std::nullopt;
  return GimbalAngles{*pan, *tilt};
}

std::optional<size_t> parse_preset_number(std::string_view text) {
  size_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole suffix must be digits forming a number below kPresetCount, so "preset_3x" or an
  // out-of-range number is skipped.
  if (error != std::errc{} || end != text.data() + text.size() || number >= kPresetCount) return std::nullopt;
  return number;
}

}  // namespace

StudioSettings parse_studio_settings(std::string_view text) {
  StudioSettings settings;
  while (!text.empty()) {
    const size_t line_end = text.find('\n');
    std::string_view line = text.substr(0, line_end);
    // A last line without a newline is still read.
    text.remove_prefix(line_end == std::string_view::npos ? text.size() : line_end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // edited on a PC
    const size_t equals = line.find('=');
    if (line.empty() || line.front() == '#' || equals == std::string_view::npos) continue;
    // The key is matched exactly as written, so a space before the "=" makes the line match
    // nothing.
    const std::string_view key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == kStreamUrlKey) {
      // The URL is taken verbatim to the end of the line, spaces included.
      settings.stream_url = value;
    } else if (key.starts_with(kPresetPrefix)) {
      const auto number = parse_preset_number(key.substr(kPresetPrefix.size()));
      const auto angles = parse_angles(value);
      // A preset line with a bad number or bad angles is dropped, and a later line for the same
      // number overrides an earlier one.
      if (number && angles) settings.presets[*number] = angles;
    }
  }
  return settings;
}

std::string format_studio_settings(const StudioSettings& settings) {
  std::string text = "# Quelvarin Pocket studio: stream target and gimbal presets (pan tilt, degrees)\n";
  text += std::string(kStreamUrlKey) + "=" + settings.stream_url + "\n";
  for (size_t number = 0; number < kPresetCount; ++number) {
    const auto& preset = settings.presets[number];
    if (!preset) continue;
    char line[64];
    // One decimal is kept per angle, so 12.34 is written as 12.3.
    std::snprintf(line, sizeof line, "preset_%zu=%.1f %.1f\n", number, preset->pan, preset->tilt);
    text += line;
  }
  return text;
}

StudioSettings load_studio_settings(const std::string& path) {
  // Binary mode keeps any carriage returns for the parser to strip.
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return parse_studio_settings(text.str());
}

bool save_studio_settings(BootPartition& boot, const std::string& path, const StudioSettings& settings) {
  // Only a completed write counts as saved.
  return boot.write_file(path, format_studio_settings(settings)) == BootPartition::Written::kDone;
}
