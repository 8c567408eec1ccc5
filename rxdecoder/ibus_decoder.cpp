/*
 * Collects bytes into a frame buffer, realigns on the two start bytes, and on a full frame whose
 * checksum matches copies the 14 channels out and returns them.
 */
#include "rxdecoder/ibus_decoder.h"

#include <cstring>
#include <span>

#include "common/little_endian.h"

RcResult IbusDecoder::on_byte(uint8_t byte, uint32_t time_us) {
  // Unsigned subtraction survives the tick's wrap: a frame begun at 1000 µs is dropped by a byte
  // at 7000 µs, 6000 µs later.
  if (count_ > 0 && time_us - first_byte_time_ > kStaleFrameUs) count_ = 0;
  if (count_ == 0) first_byte_time_ = time_us;
  bytes_[count_++] = byte;
  // The two bytes that start every frame.
  while (count_ > 0 && (bytes_[0] != kIbusLength || (count_ > 1 && bytes_[1] != kIbusCommandChannels))) resync(time_us);
  if (count_ < kIbusFrameSize) return std::nullopt;

  const uint16_t checksum = ibus_checksum(std::span<const uint8_t>(bytes_).first(kIbusChecksumOffset));
  if (checksum != get_le16(&bytes_[kIbusChecksumOffset])) {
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
  while (next < count_ && bytes_[next] != kIbusLength) ++next;
  std::memmove(bytes_.data(), bytes_.data() + next, count_ - next);
  count_ -= next;
  first_byte_time_ = time_us;
}
