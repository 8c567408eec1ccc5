/*
 * Assembles CRSF frames byte by byte: on_byte waits for the flight-controller address byte and
 * drops a partial frame older than kStaleFrameUs. take_frames then checks the length and CRC,
 * dropping one byte and resuming at the next address byte when either fails. decode turns a good
 * frame into channel values or link statistics, and returns nothing for other types.
 */
#include "rxdecoder/crsf_decoder.h"

#include <algorithm>
#include <cstring>

#include "protocol/crsf.h"

namespace {

// RSSI bytes are dBm without their sign.
int8_t dbm(uint8_t byte) { return static_cast<int8_t>(-std::min<int>(byte, 128)); }

}  // namespace

RcResult CrsfDecoder::on_byte(uint8_t byte, uint32_t time_us) {
  // Unsigned subtraction keeps the age right when time_us wraps around.
  if (count_ > 0 && time_us - first_byte_time_ > kStaleFrameUs) count_ = 0;
  if (count_ == 0) {
    if (byte != kCrsfAddressFlightController) return std::nullopt;
    first_byte_time_ = time_us;
  }
  bytes_[count_++] = byte;
  return take_frames(time_us);
}

void CrsfDecoder::reset() { count_ = 0; }

RcResult CrsfDecoder::take_frames(uint32_t time_us) {
  while (count_ >= 2) {
    const size_t length = bytes_[1];
    const bool length_good = length >= kCrsfShortestLength && length <= kCrsfLongestLength;
    // A bad length is never waited on: it falls through and its start byte is dropped below.
    if (length_good && count_ < 2 + length) return std::nullopt;  // more to come
    RcResult result;
    bool good = false;
    if (length_good) {
      const uint8_t* checked = &bytes_[2];
      // The CRC covers type and payload, that is length - 1 bytes from offset 2, and sits at 1 +
      // length. With length 5, bytes 2..5 are checked against byte 6.
      good = crsf_crc8({checked, length - 1}) == bytes_[1 + length];
      if (good) result = decode(checked[0], checked + 1, length - 2);
    }
    // A good frame is used up; a bad start byte is dropped, and the search
    // goes on at the next address byte among those collected.
    size_t next = good ? 2 + length : 1;
    while (next < count_ && bytes_[next] != kCrsfAddressFlightController) ++next;
    std::memmove(bytes_.data(), bytes_.data() + next, count_ - next);
    count_ -= next;
    first_byte_time_ = time_us;
    if (good) return result;
  }
  return std::nullopt;
}

RcResult CrsfDecoder::decode(uint8_t type, const uint8_t* payload, size_t size) {
  if (type == kCrsfTypeRcChannels && size == kCrsfChannelsPayload) {
    // 16 channels of 11 bits, least significant bit first.
    uint32_t bits = 0;
    int bit_count = 0;
    size_t next = 0;
    for (uint16_t& channel : channels_) {
      while (bit_count < 11) {
        // Channel 0 takes byte 0 and the low 3 bits of byte 1, and channel 1 starts at bit 3 of
        // byte 1.
        bits |= static_cast<uint32_t>(payload[next++]) << bit_count;
        bit_count += 8;
      }
      channel = static_cast<uint16_t>(bits & 0x7FF);
      bits >>= 11;
      bit_count -= 11;
    }
    return RcFrame{channels_};
  }
  if (type == kCrsfTypeLinkStatistics && size >= kCrsfLinkStatisticsPayload) {
    RcLinkStatistics link;
    // Capping at 128 keeps the negation inside int8_t, so byte 200 gives -128.
    link.uplink_rssi_1 = dbm(payload[0]);
    link.uplink_rssi_2 = dbm(payload[1]);
    link.uplink_link_quality = payload[2];
    link.uplink_snr = static_cast<int8_t>(payload[3]);
    link.active_antenna = payload[4];
    link.rf_mode = payload[5];
    link.tx_power = payload[6];
    link.downlink_rssi = dbm(payload[7]);
    link.downlink_link_quality = payload[8];
    link.downlink_snr = static_cast<int8_t>(payload[9]);
    RcFrame frame;
    frame.link = link;
    return frame;
  }
  return std::nullopt;
}
