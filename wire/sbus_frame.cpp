/*
 * Packs up to kSbusChannelCount 11-bit channel values into a 25-byte SBus frame. Any extra
 * channels are ignored, and the flags and end byte are copied as given.
 */
#include "wire/sbus_frame.h"

SbusFrame make_sbus_frame(std::span<const uint16_t> channels, uint8_t flags, uint8_t end_byte) {
  SbusFrame frame{};
  frame[0] = kSbusStartByte;
  // The 176 channel bits fill bytes 1-22 from their least significant bit up.
  size_t bit = 0;
  for (size_t channel = 0; channel < kSbusChannelCount; ++channel) {
    const uint16_t value = channel < channels.size() ? (channels[channel] & kSbusLargestValue) : 0;
    for (int i = 0; i < 11; ++i, ++bit) {
      if (value & (1u << i)) frame[1 + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    }
  }
  frame[23] = flags;
  frame[24] = end_byte;
  return frame;
}
