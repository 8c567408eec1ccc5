/*
 * Parses text stick commands and scripts, and keeps the positions of sixteen transmitter channels,
 * which it turns into SBus values or PWM pulse widths. parse_stick_script splits the text on ';'
 * and passes each step to parse_stick_command. RcTransmitter::apply then centres every channel if
 * the command asks for that, and sets the positions the command names. Every path that writes a
 * position either clamps it or sets it to 0, so the encoders only have to scale.
 */
#include "tools/rc_transmitter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

constexpr double kSbusCentre = 992;
constexpr double kSbusSpan = 820;  // 172 to 1812, cut to 1811
constexpr double kPwmCentre = 1500;
constexpr double kPwmSpan = 500;

std::optional<size_t> named_channel(const std::string& name) {
  if (name == "pan") return 0;
  if (name == "tilt") return 1;
  if (name == "dutch") return 2;
  return std::nullopt;
}

bool read_number(std::istringstream& words, double& value) {
  std::string word;
  if (!(words >> word)) return false;
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  // The word counts as a number only if strtod used all of it and the result is finite: "0.5"
  // passes, but "0.5x", "nan" and "inf" do not.
  return end != word.c_str() && *end == '\0' && std::isfinite(value);
}

}  // namespace

std::optional<StickCommand> parse_stick_command(std::string_view text) {
  std::istringstream words{std::string(text)};
  StickCommand command;
  std::string word;
  bool any = false;
  while (words >> word) {
    any = true;
    double value = 0;
    if (word == "centre" || word == "center") {
      command.centre = true;
    } else if (word == "for") {
      // A fraction is cut toward zero: "for 800.9" holds 800 ms.
      if (!read_number(words, value) || value < 0) return std::nullopt;
      command.hold_ms = static_cast<uint32_t>(value);
    } else if (word == "ch") {
      double channel = 0;
      // The channel is read as a number and must lie in 0..15; "ch 2.5 1" passes the range test
      // and becomes channel 2 through the cast below.
      if (!read_number(words, channel) || channel < 0 || channel >= kTransmitterChannels ||
          !read_number(words, value)) {
        return std::nullopt;
      }
      command.moves.emplace_back(static_cast<size_t>(channel), std::clamp(value, -1.0, 1.0));
    } else if (const auto channel = named_channel(word)) {
      if (!read_number(words, value)) return std::nullopt;
      command.moves.emplace_back(*channel, std::clamp(value, -1.0, 1.0));
    } else {
      return std::nullopt;
    }
  }
  // An empty or all-blank text has no words, so it yields nothing rather than a command that does
  // nothing.
  if (!any) return std::nullopt;
  return command;
}

std::optional<std::vector<StickCommand>> parse_stick_script(std::string_view text) {
  std::vector<StickCommand> script;
  while (!text.empty()) {
    const size_t end = text.find(';');
    const std::string_view step = text.substr(0, end);
    // npos means this is the last step, so the whole rest is consumed and the loop ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Blank steps, such as the one after a trailing ';', are skipped; a step with any word in it
    // must parse, or the whole script is refused.
    if (step.find_first_not_of(" \t") == std::string_view::npos) continue;
    auto command = parse_stick_command(step);
    if (!command) return std::nullopt;
    script.push_back(*command);
  }
  return script;
}

void RcTransmitter::apply(const StickCommand& command) {
  if (command.centre) centre();
  for (const auto& [channel, position] : command.moves) positions_[channel] = position;
}

void RcTransmitter::nudge(size_t channel, double step) {
  positions_[channel] = std::clamp(positions_[channel] + step, -1.0, 1.0);
}

void RcTransmitter::centre() { positions_.fill(0); }

std::array<uint16_t, kTransmitterChannels> RcTransmitter::sbus_values() const {
  std::array<uint16_t, kTransmitterChannels> values{};
  for (size_t i = 0; i < values.size(); ++i) {
    // Position 1 gives 992+820 = 1812, cut to 1811; -1 gives 172; 0.5 gives 1402.
    values[i] = static_cast<uint16_t>(std::clamp(std::lround(kSbusCentre + positions_[i] * kSbusSpan), 172L, 1811L));
  }
  return values;
}

std::array<uint16_t, kTransmitterChannels> RcTransmitter::pwm_widths() const {
  std::array<uint16_t, kTransmitterChannels> widths{};
  for (size_t i = 0; i < widths.size(); ++i) {
    // Position -1 gives 1000 µs, 0.25 gives 1625, and 1 gives 2000.
    widths[i] = static_cast<uint16_t>(std::lround(kPwmCentre + positions_[i] * kPwmSpan));
  }
  return widths;
}

std::string RcTransmitter::describe() const {
  static const char* const kNames[] = {"pan", "tilt", "dutch", "ch3", "ch4", "ch5", "ch6", "ch7"};
  std::string text;
  char part[24];
  for (size_t i = 0; i < 8; ++i) {
    std::snprintf(part, sizeof part, "%s%s %+.2f", i == 0 ? "" : " ", kNames[i], positions_[i]);
    text += part;
  }
  return text;
}
