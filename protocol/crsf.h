// CRSF (Crossfire, ExpressLRS) as a receiver speaks it to a flight
// controller: 420000 baud 8N1, not inverted. The box reads the receiver's
// frames and writes its own back, which the receiver forwards to the radio.
//
// Frame: [address][length][type][payload][crc]. Frames to the flight
// controller, and the box's own, carry address 0xC8; length counts type,
// payload and crc (2 to 62, so a frame is at most 64 bytes); crc is CRC-8 with
// polynomial 0xD5 (no reflection, initial value 0) over type and payload.
//   0x16 RC channels: 16 channels of 11 bits in 22 bytes, packed least
//        significant bit first as in SBus; 172-1811 stand for 988-2012 µs,
//        992 is centre.
//   0x14 link statistics: 10 bytes (uplink RSSI of antennas 1 and 2 in -dBm,
//        uplink link quality %, uplink SNR dB signed, active antenna, RF mode,
//        uplink TX power code, downlink RSSI -dBm, downlink LQ %, downlink SNR).
//   0x21 flight mode: a short NUL-terminated text, shown on the radio's screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr uint8_t kCrsfAddressFlightController = 0xC8;
inline constexpr uint8_t kCrsfTypeRcChannels = 0x16;
inline constexpr uint8_t kCrsfTypeLinkStatistics = 0x14;
inline constexpr uint8_t kCrsfTypeFlightMode = 0x21;
inline constexpr size_t kCrsfLongestFrame = 64;
// The length byte counts type, payload and crc.
inline constexpr size_t kCrsfShortestLength = 2;
inline constexpr size_t kCrsfLongestLength = kCrsfLongestFrame - 2;
inline constexpr size_t kCrsfChannelCount = 16;
inline constexpr size_t kCrsfChannelsPayload = 22;
inline constexpr size_t kCrsfLinkStatisticsPayload = 10;
inline constexpr uint16_t kCrsfLowestValue = 172;
inline constexpr uint16_t kCrsfCentreValue = 992;
inline constexpr uint16_t kCrsfHighestValue = 1811;
// A flight-mode text longer than this is cut (the radios show about 14).
inline constexpr size_t kCrsfLongestFlightMode = 15;

// CRC-8, polynomial 0xD5, over the bytes (a frame's type and payload).
uint8_t crsf_crc8(std::span<const uint8_t> bytes);
