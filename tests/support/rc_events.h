// Records what an RC decoder hands on, in order, as readable lines: "frame
// <source>: v0 v1 ..." and "lost <source>"; and a settable millisecond clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rxdecoder/rc_handlers.h"

struct RcEvents {
  std::vector<std::string> lines;
  uint32_t now = 1000;

  RcFrameHandler frame_handler() {
    return [this](uint8_t source, const uint16_t* values, size_t count) {
      std::string line = "frame " + std::to_string(source) + ":";
      for (size_t i = 0; i < count; ++i) {
        line += ' ';
        line += std::to_string(values[i]);
      }
      lines.push_back(line);
    };
  }
  RcLostHandler lost_handler() {
    return [this](uint8_t source) { lines.push_back("lost " + std::to_string(source)); };
  }
  MillisecondClock clock() {
    return [this] { return now; };
  }

  // The lines since the last call, and forgets them.
  std::vector<std::string> take() { return std::exchange(lines, {}); }
};

// The line a frame of these values gives.
inline std::string frame_line(uint8_t source, const std::vector<uint16_t>& values) {
  std::string line = "frame " + std::to_string(source) + ":";
  for (uint16_t value : values) {
    line += ' ';
    line += std::to_string(value);
  }
  return line;
}
