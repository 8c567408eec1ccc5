#include "rxdecoder/ibus_decoder.h"

#include <cstring>

#include "common/little_endian.h"

namespace {

constexpr uint8_t kLength = 0x20;
constexpr uint8_t kCommandChannels = 0x40;
constexpr size_t kChecksumOffset = 30;

}  // namespace

RcResult IbusDecoder::on_byte(uint8_t byte, uint32_t time_us) {
  if (count_ > 0 && time_us - first_byte_time_ > kStaleFrameUs) count_ = 0;
  if (count_ == 0) first_byte_time_ = time_us;
  bytes_[count_++] = byte;
  // The two bytes that start every frame.
  while (count_ > 0 && (bytes_[0] != kLength || (count_ > 1 && bytes_[1] != kCommandChannels))) resync(time_us);
  if (count_ < kFrameSize) return std::nullopt;

  uint16_t checksum = 0xFFFF;
  for (size_t i = 0; i < kChecksumOffset; ++i) checksum = static_cast<uint16_t>(checksum - bytes_[i]);
  if (checksum != get_le16(&bytes_[kChecksumOffset])) {
    resync(time_us);
    return std::nullopt;
  }
  count_ = 0;
  for (size_t i = 0; i < kChannelCount; ++i) channels_[i] = get_le16(&bytes_[2 + 2 * i]);
  return RcFrame{channels_};
}

void IbusDecoder::reset() { count_ = 0; }

void IbusDecoder::resync(uint32_t time_us) {
  size_t next = 1;
  while (next < count_ && bytes_[next] != kLength) ++next;
  std::memmove(bytes_.data(), bytes_.data() + next, count_ - next);
  count_ -= next;
  first_byte_time_ = time_us;
}
