/*
 * Frames camera-link packets the way the camera does and reads camhub's command packets back. A
 * packet is a start byte, a 16-bit little-endian word holding the length in its low bits and the
 * version above them, a CRC-8 over those three bytes, sender, receiver, a 16-bit sequence, type,
 * set and id, the payload, and a CRC-16 over all that precedes it. make_camera_report lays fields
 * into a zeroed payload and frames it with make_camera_packet; parse_camera_packet checks the same
 * layout in reverse.
 */
#include "wire/camera_wire.h"

#include <algorithm>

#include "common/little_endian.h"
#include "protocol/camera_frame.h"

namespace {

constexpr uint8_t kCamera = 0x01;
constexpr uint8_t kController = 0x02;

}  // namespace

std::vector<uint8_t> make_camera_packet(uint8_t sender, uint8_t receiver, uint8_t command_type, uint8_t command_set,
                                        uint8_t command_id, std::span<const uint8_t> payload, uint16_t sequence) {
  // The payload is cut so that the total length fits under the length mask and cannot spill into
  // the version bits it is OR'd with.
  const size_t payload_length = std::min(payload.size(), kLongestCameraPacket - kCameraPacketOverhead);
  const size_t length = kCameraPacketOverhead + payload_length;
  std::vector<uint8_t> packet(length);
  packet[0] = kCameraPacketStart;
  put_le16(&packet[1], static_cast<uint16_t>(kCameraVersionBits | length));
  // Written before the rest because it covers only the start byte and the length word already in
  // place.
  packet[3] = camera_crc8(packet.data(), 3);
  packet[4] = sender;
  packet[5] = receiver;
  put_le16(&packet[6], sequence);
  packet[8] = command_type;
  packet[9] = command_set;
  packet[10] = command_id;
  std::copy_n(payload.begin(), payload_length, packet.begin() + kCameraPayloadOffset);
  // Computed last, since it covers every byte before it, the payload included.
  put_le16(&packet[length - 2], camera_crc16(packet.data(), length - 2));
  return packet;
}

std::vector<uint8_t> make_camera_report(size_t length, uint8_t command_set, std::initializer_list<PacketBytes> fields) {
  // std::max keeps a requested length below the overhead from wrapping the unsigned subtraction;
  // such a report gets an empty payload.
  std::vector<uint8_t> payload(std::max(length, kCameraPacketOverhead) - kCameraPacketOverhead);
  for (const auto& field : fields) {
    for (size_t i = 0; i < field.bytes.size(); ++i) {
      const size_t at = field.offset + i;
      // Offsets inside the header or past the payload are skipped; testing at >= offset first
      // keeps the subtraction from wrapping. A later field overwrites an earlier one at the same
      // offset.
      if (at >= kCameraPayloadOffset && at - kCameraPayloadOffset < payload.size())
        payload[at - kCameraPayloadOffset] = field.bytes[i];
    }
  }
  return make_camera_packet(kCamera, kController, 0x00, command_set, 0x00, payload);
}

std::vector<uint8_t> le16(uint16_t value) {
  std::vector<uint8_t> bytes(2);
  put_le16(bytes.data(), value);
  return bytes;
}

std::vector<uint8_t> le32(uint32_t value) {
  std::vector<uint8_t> bytes(4);
  put_le32(bytes.data(), value);
  return bytes;
}

std::vector<uint8_t> le_float(float value) {
  std::vector<uint8_t> bytes(4);
  put_le_float(bytes.data(), value);
  return bytes;
}

std::optional<CameraCommandPacket> parse_camera_packet(std::span<const uint8_t> packet) {
  if (packet.size() < kCameraPacketOverhead || packet[0] != kCameraPacketStart) return std::nullopt;
  const uint16_t length_version = get_le16(&packet[1]);
  // The length field must equal the buffer size exactly, so a packet with trailing bytes, or two
  // packets run together, is rejected.
  if ((length_version & kCameraLengthMask) != packet.size()) return std::nullopt;
  if (camera_crc8(packet.data(), 3) != packet[3]) return std::nullopt;
  const size_t covered = packet.size() - 2;
  if (camera_crc16(packet.data(), covered) != get_le16(&packet[covered])) return std::nullopt;

  CameraCommandPacket fields;
  // The version is what lies above the ten length bits.
  fields.version = static_cast<uint8_t>(length_version >> 10);
  fields.sender = packet[4];
  fields.receiver = packet[5];
  fields.sequence = get_le16(&packet[6]);
  fields.command_type = packet[8];
  fields.command_set = packet[9];
  fields.command_id = packet[10];
  // The payload stops short of the two CRC-16 bytes at the end.
  fields.payload.assign(packet.begin() + kCameraPayloadOffset, packet.end() - 2);
  return fields;
}
