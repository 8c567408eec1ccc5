// The camera's side of the USB stream on the OUT endpoint: packets as the
// camera frames them. Shared by the camera simulator, the tests and the
// benchmarks.
//
// Packet: 0 0x55 | 1 0xCC | 2 type ("I" 0x49 data, "J" 0x4A video) | 3 0x57
// ("W") | 4-5 payload length L (u16 little-endian) | 6-7 zero | 8.. payload.
// A unit start is a video packet with L = 12 whose bytes 6-11 are 00 00 00 00
// 01 FF; it announces the next video unit's length as byte 12 + 256 * byte 13
// + 65536 * byte 15 (byte 14 is not part of the length).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr size_t kUsbStreamHeaderSize = 8;
inline constexpr uint8_t kUsbDataType = 0x49;
inline constexpr uint8_t kUsbVideoType = 0x4A;
// Largest payload the 16-bit length can announce.
inline constexpr size_t kLongestUsbPayload = 0xFFFF;

// One packet of the given type around the payload (cut to kLongestUsbPayload).
std::vector<uint8_t> make_usb_packet(uint8_t type, std::span<const uint8_t> payload);
// A data packet carrying camera packets back to back.
std::vector<uint8_t> make_usb_data_packet(std::span<const uint8_t> payload);
// A video packet carrying a piece of a unit.
std::vector<uint8_t> make_usb_video_packet(std::span<const uint8_t> payload);
// The unit start packet that announces a unit of unit_length bytes (below
// 2^24); byte 14 carries filler, which the receiver must ignore.
std::vector<uint8_t> make_usb_unit_start(uint32_t unit_length, uint8_t byte14 = 0);
// A whole unit as the camera sends it: the unit start, then the unit in video
// packets of at most piece bytes each.
std::vector<uint8_t> make_usb_unit(std::span<const uint8_t> unit, size_t piece);
