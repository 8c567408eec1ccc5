/*
 * Frames payloads in the camera's USB stream packet layout. make_usb_unit chains a unit start and
 * the unit's video packets into one byte stream.
 */
#include "wire/usb_stream.h"

#include <algorithm>

#include "common/little_endian.h"

std::vector<uint8_t> make_usb_packet(uint8_t type, std::span<const uint8_t> payload) {
  // Longer payloads are cut so that the 16-bit length in bytes 4-5 stays true.
  payload = payload.first(std::min(payload.size(), kLongestUsbPayload));
  std::vector<uint8_t> packet(kUsbStreamHeaderSize + payload.size(), 0);
  packet[0] = 0x55;
  packet[1] = 0xCC;
  packet[2] = type;
  packet[3] = 0x57;
  put_le16(packet.data() + 4, static_cast<uint16_t>(payload.size()));
  std::copy(payload.begin(), payload.end(), packet.begin() + kUsbStreamHeaderSize);
  return packet;
}

std::vector<uint8_t> make_usb_data_packet(std::span<const uint8_t> payload) {
  return make_usb_packet(kUsbDataType, payload);
}

std::vector<uint8_t> make_usb_video_packet(std::span<const uint8_t> payload) {
  return make_usb_packet(kUsbVideoType, payload);
}

std::vector<uint8_t> make_usb_unit_start(uint32_t unit_length, uint8_t byte14) {
  // Packet bytes 8-19: 00 00 01 FF, the length's low and middle bytes, filler,
  // the length's high byte, four unused bytes.
  const uint8_t payload[12] = {0x00,   0x00, 0x01, 0xFF, static_cast<uint8_t>(unit_length),
                               static_cast<uint8_t>(unit_length >> 8), byte14,
                               static_cast<uint8_t>(unit_length >> 16), 0, 0, 0, 0};
  // A length of 70000 gives 0x70, 0x11 and 0x01 in the three length bytes, and any bits above 24
  // are dropped.
  return make_usb_video_packet(payload);
}

std::vector<uint8_t> make_usb_unit(std::span<const uint8_t> unit, size_t piece) {
  std::vector<uint8_t> stream = make_usb_unit_start(static_cast<uint32_t>(unit.size()));
  // The last piece holds what is left, so a 1000-byte unit with piece 400 goes out as 400, 400 and
  // 200 bytes.
  for (size_t offset = 0; offset < unit.size(); offset += piece) {
    std::vector<uint8_t> packet = make_usb_video_packet(unit.subspan(offset, std::min(piece, unit.size() - offset)));
    stream.insert(stream.end(), packet.begin(), packet.end());
  }
  return stream;
}
