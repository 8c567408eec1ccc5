/*
 * Stamps each camera packet with a sequence number and a CRC-16, then passes it to the datagram
 * port.
 */
#include "camhub/camera/packet.h"

#include "common/little_endian.h"

uint16_t CameraLink::next_packet_sequence() {
  return sequence_.fetch_add(1, std::memory_order_relaxed);
}

int CameraLink::send_camera_packet(const uint8_t* bytes, size_t length) {
  return port_.send_to_peer(bytes, static_cast<uint16_t>(length));
}

int CameraLink::finish_and_send(CameraPacket& packet) {
  put_le16(packet.bytes.data() + 6, next_packet_sequence());
  // The CRC covers every byte before its own last two, the sequence included, so the sequence must
  // be written first.
  const size_t crc_offset = packet.length - 2u;
  put_le16(packet.bytes.data() + crc_offset, camera_crc16(packet.bytes.data(), crc_offset));
  return send_camera_packet(packet.bytes.data(), packet.length);
}
