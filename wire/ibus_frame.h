// The receiver's side of iBus (FlySky): frames as a receiver sends them at
// 115200 baud 8N1, one every 7 ms. Shared by the RC simulator, the tests and
// the benchmarks.
//
// Frame (32 bytes): 0x20 (the length) 0x40 (the command: channels) | 14
// channels as little-endian 16-bit values, 1000-2000 µs, 1500 centre | a
// little-endian 16-bit checksum: 0xFFFF minus the sum of bytes 0-29.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr size_t kIbusFrameSize = 32;
inline constexpr size_t kIbusChannelCount = 14;
inline constexpr uint8_t kIbusLength = 0x20;
inline constexpr uint8_t kIbusCommandChannels = 0x40;

using IbusFrame = std::array<uint8_t, kIbusFrameSize>;

// 0xFFFF minus the sum of the bytes, modulo 2^16.
uint16_t ibus_checksum(std::span<const uint8_t> bytes);
// One frame carrying the channels; missing ones are 0.
IbusFrame make_ibus_frame(std::span<const uint16_t> channels);
