// The camera's side of the camera link: packets as the camera frames them
// (reports towards camhub) and the reading of the command packets camhub
// sends. Shared by the tests and the demo tools. The frame is
// protocol/camera_frame.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "protocol/camera_frame.h"

// Ten length bits: longer packets cannot be framed.
inline constexpr size_t kLongestCameraPacket = kCameraLengthMask;

// A complete packet around the payload, with both checksums. The payload is
// cut so that the packet stays within kLongestCameraPacket bytes.
std::vector<uint8_t> make_camera_packet(uint8_t sender, uint8_t receiver, uint8_t command_type, uint8_t command_set,
                                        uint8_t command_id, std::span<const uint8_t> payload, uint16_t sequence = 0);

// Bytes to place at a packet offset (11 is the first payload byte).
struct PacketBytes {
  size_t offset;
  std::vector<uint8_t> bytes;
};

// A camera report of `length` bytes in all (at least 13): a zero payload but
// for the given bytes, sent by the camera (0x01) to the controller (0x02).
// Bytes that fall outside the payload are left out.
std::vector<uint8_t> make_camera_report(size_t length, uint8_t command_set, std::initializer_list<PacketBytes> fields);

// Little-endian encodings for PacketBytes.
std::vector<uint8_t> le16(uint16_t value);
std::vector<uint8_t> le32(uint32_t value);
std::vector<uint8_t> le_float(float value);

// The fields of one command packet.
struct CameraCommandPacket {
  uint8_t version;
  uint8_t sender;
  uint8_t receiver;
  uint16_t sequence;
  uint8_t command_type;
  uint8_t command_set;
  uint8_t command_id;
  std::vector<uint8_t> payload;
};

// Reads one packet that fills the whole buffer. Empty when the start byte,
// the length field, the header CRC-8 or the CRC-16 is wrong.
std::optional<CameraCommandPacket> parse_camera_packet(std::span<const uint8_t> packet);
