/*
 * Builds CRSF frames as a receiver sends them and finds valid frames in a byte stream. Each
 * builder packs its payload and hands it to make_crsf_frame, which adds address, length, type and
 * CRC; find_crsf_frames checks that same layout in reverse, using the length byte to locate the
 * CRC.
 */
#include "wire/crsf_frame.h"

#include <algorithm>

namespace {

// length counts type and crc besides the payload.
constexpr size_t kTypeAndCrc = 2;
// The 2 is the address and length bytes, which the length byte does not count.
constexpr size_t kLongestPayload = kCrsfLongestFrame - 2 - kTypeAndCrc;

}  // namespace

std::vector<uint8_t> make_crsf_frame(uint8_t type, std::span<const uint8_t> payload) {
  payload = payload.first(std::min(payload.size(), kLongestPayload));
  std::vector<uint8_t> frame(payload.size() + 4);
  frame[0] = kCrsfAddressFlightController;
  // For the 22-byte channel payload this is 24, and the frame is 26 bytes.
  frame[1] = static_cast<uint8_t>(payload.size() + kTypeAndCrc);
  frame[2] = type;
  std::copy(payload.begin(), payload.end(), frame.begin() + 3);
  // The CRC covers the type byte and the payload, but not the address or length.
  frame.back() = crsf_crc8(std::span<const uint8_t>(frame).subspan(2, payload.size() + 1));
  return frame;
}

std::vector<uint8_t> make_crsf_channels_frame(std::span<const uint16_t> channels) {
  std::array<uint8_t, 22> payload{};
  size_t bit = 0;
  for (size_t channel = 0; channel < kCrsfChannelCount; ++channel) {
    const uint16_t value = channel < channels.size() ? (channels[channel] & 0x7FF) : 0;
    for (int i = 0; i < 11; ++i, ++bit) {
      // Bits go least significant first, so a value of 1000 (0x3E8) puts 0xE8 in byte 0 and 0x3 in
      // the low three bits of byte 1.
      if (value & (1u << i)) payload[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    }
  }
  return make_crsf_frame(kCrsfTypeRcChannels, payload);
}

std::vector<uint8_t> make_crsf_link_statistics_frame(const CrsfLinkStatistics& s) {
  const uint8_t payload[] = {s.uplink_rssi_1,
                             s.uplink_rssi_2,
                             s.uplink_link_quality,
                             static_cast<uint8_t>(s.uplink_snr),
                             s.active_antenna,
                             s.rf_mode,
                             s.uplink_tx_power,
                             s.downlink_rssi,
                             s.downlink_link_quality,
                             static_cast<uint8_t>(s.downlink_snr)};
  return make_crsf_frame(kCrsfTypeLinkStatistics, payload);
}

std::vector<uint8_t> make_crsf_flight_mode_frame(std::string_view text) {
  // find returns npos when there is no NUL, so min then picks the length limit instead.
  text = text.substr(0, std::min(text.find('\0'), kCrsfLongestFlightMode));
  std::vector<uint8_t> payload(text.begin(), text.end());
  payload.push_back(0);
  return make_crsf_frame(kCrsfTypeFlightMode, payload);
}

std::vector<CrsfFrameView> find_crsf_frames(std::span<const uint8_t> bytes) {
  std::vector<CrsfFrameView> frames;
  size_t start = 0;
  while (start + 2 <= bytes.size()) {
    const size_t length = bytes[start + 1];
    // A byte that fails any check is skipped on its own, so a frame that starts inside noise is
    // still found.
    if (length < kTypeAndCrc || length > kCrsfLongestFrame - 2 || start + 2 + length > bytes.size()) {
      ++start;
      continue;
    }
    const auto checked = bytes.subspan(start + 2, length - 1);
    if (crsf_crc8(checked) != bytes[start + 1 + length]) {
      ++start;
      continue;
    }
    frames.push_back({bytes[start], checked[0], std::vector<uint8_t>(checked.begin() + 1, checked.end())});
    start += 2 + length;
  }
  return frames;
}
