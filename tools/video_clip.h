// A short H.264 clip (Annex B byte stream) that the simulated camera plays in
// a loop as its video, one access unit (one picture) at a time, so that the
// video a viewer receives is a real stream. The clip is made from a test
// pattern with a frame counter by ffmpeg when the project is built (see
// tools/CMakeLists.txt); without one the simulator keeps its synthetic filler.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class VideoClip {
 public:
  // Reads the file; false when it cannot be read or holds no picture.
  bool load(const std::string& path);
  // Splits an Annex B stream into access units, each with its start codes.
  void assign(std::span<const uint8_t> stream);

  bool empty() const { return units_.empty(); }
  size_t size() const { return units_.size(); }
  // The access unit of the number-th picture sent, looping over the clip.
  const std::vector<uint8_t>& unit(uint32_t number) const { return units_[number % units_.size()]; }

 private:
  std::vector<std::vector<uint8_t>> units_;
};
