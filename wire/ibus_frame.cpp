/*
 * Fills one iBus frame with the length and command bytes, then each channel as a little-endian u16
 * with missing ones 0, then the checksum of all earlier bytes.
 */
#include "wire/ibus_frame.h"

#include "common/little_endian.h"

IbusFrame make_ibus_frame(std::span<const uint16_t> channels) {
  IbusFrame frame{};
  frame[0] = kIbusLength;
  frame[1] = kIbusCommandChannels;
  for (size_t channel = 0; channel < kIbusChannelCount; ++channel) {
    put_le16(&frame[2 + 2 * channel], channel < channels.size() ? channels[channel] : 0);
  }
  put_le16(&frame[kIbusChecksumOffset], ibus_checksum(std::span<const uint8_t>(frame).first(kIbusChecksumOffset)));
  return frame;
}
