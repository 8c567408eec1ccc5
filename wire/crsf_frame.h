// The receiver's side of CRSF (Crossfire, ExpressLRS): frames as a receiver
// sends them to the flight controller at 420000 baud 8N1, not inverted, and
// the frames the box sends back, which the receiver forwards to the radio.
// Shared by the RC simulator, the tests and the benchmarks.
//
// Frame: [address][length][type][payload][crc]. The address of frames to the
// flight controller (and of the box's own) is 0xC8; length counts type,
// payload and crc (2 to 62, so a frame is at most 64 bytes); crc is CRC-8
// with polynomial 0xD5 (no reflection, initial value 0) over type and payload.
//   0x16 RC channels: 16 channels of 11 bits in 22 bytes, packed least
//        significant bit first as in SBus; 172-1811 stand for 988-2012 µs,
//        992 is centre.
//   0x14 link statistics: 10 bytes, see CrsfLinkStatistics.
//   0x21 flight mode: a short NUL-terminated text, shown on the radio's screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

inline constexpr uint8_t kCrsfAddressFlightController = 0xC8;
inline constexpr uint8_t kCrsfTypeRcChannels = 0x16;
inline constexpr uint8_t kCrsfTypeLinkStatistics = 0x14;
inline constexpr uint8_t kCrsfTypeFlightMode = 0x21;
inline constexpr size_t kCrsfChannelCount = 16;
inline constexpr size_t kCrsfLongestFrame = 64;
inline constexpr uint16_t kCrsfLowestValue = 172;
inline constexpr uint16_t kCrsfCentreValue = 992;
inline constexpr uint16_t kCrsfHighestValue = 1811;
// A flight-mode text longer than this is cut (the radios show about 14).
inline constexpr size_t kCrsfLongestFlightMode = 15;

// As the receiver sends it. RSSI bytes are dBm without their sign (67 is
// -67 dBm); SNR is signed dB; tx_power is the protocol's power code (0 none,
// 1 10 mW, 2 25 mW, 3 100 mW, 4 500 mW, 5 1 W, 6 2 W, 7 250 mW, 8 50 mW).
struct CrsfLinkStatistics {
  uint8_t uplink_rssi_1 = 0;
  uint8_t uplink_rssi_2 = 0;
  uint8_t uplink_link_quality = 0;  // % of packets received
  int8_t uplink_snr = 0;
  uint8_t active_antenna = 0;
  uint8_t rf_mode = 0;
  uint8_t uplink_tx_power = 0;
  uint8_t downlink_rssi = 0;
  uint8_t downlink_link_quality = 0;
  int8_t downlink_snr = 0;
};

// CRC-8, polynomial 0xD5, over the bytes.
uint8_t crsf_crc8(std::span<const uint8_t> bytes);

// A frame to the flight controller of this type and payload (at most 60 bytes).
std::vector<uint8_t> make_crsf_frame(uint8_t type, std::span<const uint8_t> payload);
// 26 bytes; missing channels are 0, values are cut to 11 bits.
std::vector<uint8_t> make_crsf_channels_frame(std::span<const uint16_t> channels);
// 14 bytes.
std::vector<uint8_t> make_crsf_link_statistics_frame(const CrsfLinkStatistics& statistics);
// The text (cut to kCrsfLongestFlightMode) with its NUL.
std::vector<uint8_t> make_crsf_flight_mode_frame(std::string_view text);

// The frames found in a byte stream whose length and CRC are right, in order;
// bytes that start no such frame are skipped one at a time. What the radio
// side does with the box's frames.
struct CrsfFrameView {
  uint8_t address = 0;
  uint8_t type = 0;
  std::vector<uint8_t> payload;
};
std::vector<CrsfFrameView> find_crsf_frames(std::span<const uint8_t> bytes);
