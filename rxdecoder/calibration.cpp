#include "rxdecoder/calibration.h"

#include <algorithm>
#include <cstring>

#include "common/little_endian.h"

std::array<uint8_t, kCalibrationFileSize> calibration_file_bytes(const CalibrationTable& table) {
  std::array<uint8_t, kCalibrationFileSize> bytes{};
  for (size_t i = 0; i < table.size(); ++i) {
    put_le16(&bytes[6 * i], table[i].min);
    put_le16(&bytes[6 * i + 2], table[i].max);
    put_le16(&bytes[6 * i + 4], table[i].centre);
  }
  return bytes;
}

CalibrationTable calibration_from_file_bytes(std::span<const uint8_t> bytes) {
  std::array<uint8_t, kCalibrationFileSize> image{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
  CalibrationTable table{};
  for (size_t i = 0; i < table.size(); ++i) {
    table[i] = {get_le16(&image[6 * i]), get_le16(&image[6 * i + 2]), get_le16(&image[6 * i + 4])};
  }
  return table;
}
