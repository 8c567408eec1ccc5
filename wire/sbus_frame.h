// The receiver's side of SBus: frames as an SBus receiver sends them at
// 100000 baud, 8E2, one every 7 to 14 ms. Shared by the RC simulator, the tests
// and the benchmarks.
//
// Frame (25 bytes): 0 start byte 0x0F | 1-22 sixteen channels of 11 bits,
// least significant bit first (channel 0 is bits 0-10 of bytes 1 and 2, byte 1
// its low 8 bits; channel 1 continues at bit 3 of byte 2) | 23 flags: bit 2
// frame lost, bit 3 failsafe | 24 end byte: 0x00, or a byte whose low 4 bits
// are 0x4 (receivers that cycle 0x04, 0x14, 0x24, 0x34).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr size_t kSbusFrameSize = 25;
inline constexpr size_t kSbusChannelCount = 16;
inline constexpr uint16_t kSbusLargestValue = 2047;
inline constexpr uint8_t kSbusStartByte = 0x0F;
inline constexpr uint8_t kSbusEndByte = 0x00;
inline constexpr uint8_t kSbusFrameLostFlag = 0x04;
inline constexpr uint8_t kSbusFailsafeFlag = 0x08;

using SbusFrame = std::array<uint8_t, kSbusFrameSize>;

// One frame carrying the channels (missing ones are 0, values are cut to 11
// bits), the flags byte (kSbusFrameLostFlag, kSbusFailsafeFlag) and the end byte.
SbusFrame make_sbus_frame(std::span<const uint16_t> channels, uint8_t flags = 0, uint8_t end_byte = kSbusEndByte);
