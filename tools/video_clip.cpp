#include "tools/video_clip.h"

#include <fstream>
#include <iterator>

namespace {

// NAL unit types that matter for finding where a picture begins.
constexpr uint8_t kSliceType = 1, kIdrSliceType = 5, kSeiType = 6, kSpsType = 7, kPpsType = 8, kDelimiterType = 9;

// Offset of the next 00 00 01 at or after from; the stream's size when none.
size_t next_start_code(std::span<const uint8_t> stream, size_t from) {
  for (size_t i = from; i + 2 < stream.size(); ++i)
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) return i;
  return stream.size();
}

}  // namespace

bool VideoClip::load(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  assign(stream);
  return !empty();
}

// A new access unit starts at a delimiter, at parameter sets or SEI after a
// picture, or at a picture's first slice (first_mb_in_slice 0, whose ue(v)
// code is the single bit 1) after a picture.
void VideoClip::assign(std::span<const uint8_t> stream) {
  units_.clear();
  std::vector<uint8_t> unit;
  bool has_picture = false;
  size_t start = next_start_code(stream, 0);
  while (start < stream.size()) {
    const size_t header = start + 3;
    size_t end = next_start_code(stream, header);
    const size_t next = end;
    if (end < stream.size() && end > header && stream[end - 1] == 0) --end;  // four-byte start code
    if (header < end) {
      const uint8_t type = stream[header] & 0x1F;
      const bool picture = type == kSliceType || type == kIdrSliceType;
      const bool first_slice = picture && header + 1 < end && (stream[header + 1] & 0x80) != 0;
      const bool begins_unit = type == kDelimiterType ||
                               (has_picture && (type == kSeiType || type == kSpsType || type == kPpsType || first_slice));
      if (begins_unit && has_picture) {
        units_.push_back(std::move(unit));
        unit.clear();
        has_picture = false;
      }
      unit.insert(unit.end(), {0, 0, 0, 1});
      unit.insert(unit.end(), stream.begin() + header, stream.begin() + end);
      has_picture = has_picture || picture;
    }
    start = next;
  }
  if (has_picture) units_.push_back(std::move(unit));
}
