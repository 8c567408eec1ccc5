// The receiver's side of CRSF (Crossfire, ExpressLRS): frames as a receiver
// sends them to the flight controller, and the frames the box sends back,
// which the receiver forwards to the radio (the layout is in protocol/crsf.h).
// Shared by the RC simulator, the tests and the benchmarks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/crsf.h"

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
