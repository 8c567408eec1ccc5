// The camera link's packet frame and its two checksums, the same for the
// commands camhub sends and the reports the camera sends back.
//
// Frame, all multi-byte fields little-endian, n payload bytes, 13 + n in all:
//   0 start 0x55 | 1-2 length (bits 0-9) and version 1 (bits 10-15)
//   3 CRC-8 of bytes 0-2 | 4 sender | 5 receiver | 6-7 sequence
//   8 command type | 9 command set | 10 command id | 11.. payload | CRC-16 of all before it
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr uint8_t kCameraPacketStart = 0x55;
inline constexpr size_t kCameraPacketOverhead = 13;
inline constexpr size_t kCameraPayloadOffset = 11;
inline constexpr uint16_t kCameraVersionBits = 1 << 10;
// Ten length bits: longer packets cannot be framed.
inline constexpr uint16_t kCameraLengthMask = 0x3FF;

namespace camera_crc_detail {

// Reflected table: entry i is i shifted right eight times, each shift that
// drops a 1 bit followed by an exclusive-or with the reflected polynomial.
template <class Word>
constexpr std::array<Word, 256> reflected_table(Word polynomial) {
  std::array<Word, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    Word value = static_cast<Word>(i);
    for (int bit = 0; bit < 8; ++bit) {
      value = static_cast<Word>((value & 1) ? (value >> 1) ^ polynomial : value >> 1);
    }
    table[i] = value;
  }
  return table;
}

inline constexpr std::array<uint8_t, 256> kCrc8Table = reflected_table<uint8_t>(0x8C);
inline constexpr std::array<uint16_t, 256> kCrc16Table = reflected_table<uint16_t>(0x8408);

}  // namespace camera_crc_detail

inline constexpr uint8_t kCameraCrc8Seed = 0x77;
inline constexpr uint16_t kCameraCrc16Seed = 0x3692;

// Header checksum: CRC-8 with polynomial 0x31 taken LSB first, seed 0x77, no final xor.
constexpr uint8_t camera_crc8(const uint8_t* bytes, size_t count) {
  uint8_t crc = kCameraCrc8Seed;
  for (size_t i = 0; i < count; ++i) crc = camera_crc_detail::kCrc8Table[crc ^ bytes[i]];
  return crc;
}

// Packet checksum: CRC-16 with polynomial 0x1021 taken LSB first, seed 0x3692,
// no final xor; stored low byte first. The telemetry scanner checks with it too.
constexpr uint16_t camera_crc16(const uint8_t* bytes, size_t count) {
  uint16_t crc = kCameraCrc16Seed;
  for (size_t i = 0; i < count; ++i) {
    crc = static_cast<uint16_t>(camera_crc_detail::kCrc16Table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8));
  }
  return crc;
}
