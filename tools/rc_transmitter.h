// The sticks and switches of a simulated RC transmitter, and the text commands
// that move them. Positions run from -1 (low) to +1 (high), 0 is centre; the
// receiver sends them as SBus values (172 to 1811, centre 992) or PWM pulse
// widths (1000 to 2000 µs, centre 1500).
//
// A command is one or more "name position" pairs, optionally followed by
// "for <ms>" (how long a script holds it): "pan -1", "tilt 0.5 for 800",
// "pan -1 tilt -1 for 500", "ch 5 1" (channel 5, counted from 0), "centre".
// Names: pan (channel 0), tilt (1), dutch (2), ch N.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kTransmitterChannels = 16;

struct StickCommand {
  std::vector<std::pair<size_t, double>> moves;  // channel, position
  bool centre = false;                           // every channel to 0 first
  uint32_t hold_ms = 0;
};

// Nothing when the text is not a command.
std::optional<StickCommand> parse_stick_command(std::string_view text);
// A script: commands separated by ';'. Nothing when one of them is not a command.
std::optional<std::vector<StickCommand>> parse_stick_script(std::string_view text);

class RcTransmitter {
 public:
  void apply(const StickCommand& command);
  void nudge(size_t channel, double step);  // moves a stick, kept within -1..+1
  void centre();

  double position(size_t channel) const { return positions_[channel]; }
  std::array<uint16_t, kTransmitterChannels> sbus_values() const;
  std::array<uint16_t, kTransmitterChannels> pwm_widths() const;
  // "pan +0.00 tilt -1.00 dutch +0.00 ch3 +0.00 ..." for the first 8 channels.
  std::string describe() const;

 private:
  std::array<double, kTransmitterChannels> positions_{};
};
