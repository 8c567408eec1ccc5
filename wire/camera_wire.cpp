#include "wire/camera_wire.h"

#include <algorithm>

#include "camhub/camera/packet.h"
#include "common/little_endian.h"

namespace {

constexpr uint8_t kStart = 0x55;
constexpr uint16_t kVersionBits = 1 << 10;
constexpr uint16_t kLengthMask = 0x3FF;
constexpr size_t kPayloadOffset = 11;

constexpr uint8_t kCamera = 0x01;
constexpr uint8_t kController = 0x02;

}  // namespace

std::vector<uint8_t> make_camera_packet(uint8_t sender, uint8_t receiver, uint8_t command_type, uint8_t command_set,
                                        uint8_t command_id, std::span<const uint8_t> payload, uint16_t sequence) {
  const size_t payload_length = std::min(payload.size(), kLongestCameraPacket - kCameraFrameOverhead);
  const size_t length = kCameraFrameOverhead + payload_length;
  std::vector<uint8_t> packet(length);
  packet[0] = kStart;
  put_le16(&packet[1], static_cast<uint16_t>(kVersionBits | length));
  packet[3] = camera_crc8(packet.data(), 3);
  packet[4] = sender;
  packet[5] = receiver;
  put_le16(&packet[6], sequence);
  packet[8] = command_type;
  packet[9] = command_set;
  packet[10] = command_id;
  std::copy_n(payload.begin(), payload_length, packet.begin() + kPayloadOffset);
  put_le16(&packet[length - 2], camera_crc16(packet.data(), length - 2));
  return packet;
}

std::vector<uint8_t> make_camera_report(size_t length, uint8_t command_set, std::initializer_list<PacketBytes> fields) {
  std::vector<uint8_t> payload(std::max(length, kCameraFrameOverhead) - kCameraFrameOverhead);
  for (const auto& field : fields) {
    for (size_t i = 0; i < field.bytes.size(); ++i) {
      const size_t at = field.offset + i;
      if (at >= kPayloadOffset && at - kPayloadOffset < payload.size()) payload[at - kPayloadOffset] = field.bytes[i];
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
  if (packet.size() < kCameraFrameOverhead || packet[0] != kStart) return std::nullopt;
  const uint16_t length_version = get_le16(&packet[1]);
  if ((length_version & kLengthMask) != packet.size()) return std::nullopt;
  if (camera_crc8(packet.data(), 3) != packet[3]) return std::nullopt;
  const size_t covered = packet.size() - 2;
  if (camera_crc16(packet.data(), covered) != get_le16(&packet[covered])) return std::nullopt;

  CameraCommandPacket fields;
  fields.version = static_cast<uint8_t>(length_version >> 10);
  fields.sender = packet[4];
  fields.receiver = packet[5];
  fields.sequence = get_le16(&packet[6]);
  fields.command_type = packet[8];
  fields.command_set = packet[9];
  fields.command_id = packet[10];
  fields.payload.assign(packet.begin() + kPayloadOffset, packet.end() - 2);
  return fields;
}
