/*
 * Packs the 7-byte viewer messages and hands each one to the sink's broadcast with the message
 * flag.
 */
#include "camhub/message_sink.h"

#include "common/little_endian.h"

void MessageSink::send_words(uint8_t type, int16_t a, int16_t b, int16_t c) {
  // Bytes not in the list start at zero and are then overwritten; a = -2 is stored as 0xFFFE,
  // bytes FE FF.
  uint8_t payload[7] = {type};
  put_le16(payload + 1, static_cast<uint16_t>(a));
  put_le16(payload + 3, static_cast<uint16_t>(b));
  put_le16(payload + 5, static_cast<uint16_t>(c));
  broadcast(payload, sizeof payload, kFlagMessage);
}

void MessageSink::send_bytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6) {
  const uint8_t payload[7] = {b0, b1, b2, b3, b4, b5, b6};
  broadcast(payload, sizeof payload, kFlagMessage);
}
