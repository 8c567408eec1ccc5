// iBus (FlySky) as a receiver's servo port speaks it: 115200 baud 8N1, a
// frame every 7 ms.
//
// Frame (32 bytes): 0x20 (the length) 0x40 (the command: channels) | 14
// channels as little-endian 16-bit values, 1000-2000 µs, 1500 centre | a
// little-endian 16-bit checksum: 0xFFFF minus the sum of bytes 0-29.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr size_t kIbusFrameSize = 32;
inline constexpr size_t kIbusChannelCount = 14;
inline constexpr uint8_t kIbusLength = 0x20;
inline constexpr uint8_t kIbusCommandChannels = 0x40;
inline constexpr size_t kIbusChecksumOffset = 30;

// 0xFFFF minus the sum of the bytes, modulo 2^16.
constexpr uint16_t ibus_checksum(std::span<const uint8_t> bytes) {
  uint16_t checksum = 0xFFFF;
  for (const uint8_t byte : bytes) checksum = static_cast<uint16_t>(checksum - byte);
  return checksum;
}
