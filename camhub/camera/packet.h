// camhub's camera packets: the templates its commands are built from, the
// program-wide packet sequence counter and the one way out towards usblink.
// The frame and its checksums are protocol/camera_frame.h.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "camhub/datagram_port.h"
#include "protocol/camera_frame.h"

inline constexpr size_t kMaxCameraPacketLength = 34;

// The first four bytes of every packet camhub sends, by total length. A given
// command always has the same length, so these never change.
struct CameraPacketHeader {
  uint8_t length;
  std::array<uint8_t, 4> bytes;
};
inline constexpr CameraPacketHeader kCameraPacketHeaders[] = {
    {13, {0x55, 0x0D, 0x04, 0x33}},
    {14, {0x55, 0x0E, 0x04, 0x66}},
    {15, {0x55, 0x0F, 0x04, 0xA2}},
    {17, {0x55, 0x11, 0x04, 0x92}},
    {18, {0x55, 0x12, 0x04, 0xC7}},
    {20, {0x55, 0x14, 0x04, 0x6D}},
    {21, {0x55, 0x15, 0x04, 0xA9}},
    {34, {0x55, 0x22, 0x04, 0xEA}},
};

// Sender, receiver and command code of one packet.
struct CameraAddress {
  uint8_t sender;
  uint8_t receiver;
  uint8_t command_type;
  uint8_t command_set;
  uint8_t command_id;
};

// Nearly every command goes out from sender 0x02; a few use 0x09.
inline constexpr uint8_t kSenderDefault = 0x02;
inline constexpr uint8_t kSenderAlternate = 0x09;

constexpr CameraAddress camera_command(uint8_t command_id, uint8_t sender = kSenderDefault) {
  return {sender, 0x01, 0x40, 0x02, command_id};
}
constexpr CameraAddress gimbal_command(uint8_t command_id, uint8_t sender = kSenderDefault,
                                       uint8_t command_type = 0x40) {
  return {sender, 0x04, command_type, 0x04, command_id};
}

// A complete packet in a fixed buffer. Templates are constants of this type;
// a builder copies one, overwrites its argument bytes and hands it to
// CameraLink::finish_and_send, which fills in the sequence and the CRC-16.
struct CameraPacket {
  std::array<uint8_t, kMaxCameraPacketLength> bytes;
  uint8_t length;

  uint8_t* payload() { return bytes.data() + kCameraPayloadOffset; }
};

// Builds a template at compile time from the header table; a payload length
// without a header in the table does not compile.
consteval CameraPacket make_packet_template(CameraAddress address, std::initializer_list<uint8_t> payload) {
  CameraPacket packet{};
  packet.length = static_cast<uint8_t>(kCameraPacketOverhead + payload.size());
  bool found = false;
  for (const auto& header : kCameraPacketHeaders) {
    if (header.length != packet.length) continue;
    for (size_t i = 0; i < header.bytes.size(); ++i) packet.bytes[i] = header.bytes[i];
    found = true;
  }
  if (!found) throw "no packet header for this length";
  packet.bytes[4] = address.sender;
  packet.bytes[5] = address.receiver;
  packet.bytes[8] = address.command_type;
  packet.bytes[9] = address.command_set;
  packet.bytes[10] = address.command_id;
  size_t offset = kCameraPayloadOffset;
  for (uint8_t byte : payload) packet.bytes[offset++] = byte;
  return packet;
}

// The sender of camera packets: one per program, shared by every thread that
// builds commands.
class CameraLink {
 public:
  explicit CameraLink(DatagramPort& port) : port_(port) {}
  CameraLink(const CameraLink&) = delete;
  CameraLink& operator=(const CameraLink&) = delete;

  // Takes the current sequence number and advances the counter in one atomic
  // step; 0 at start, wrapping from 65535 to 0.
  uint16_t next_packet_sequence();

  // Sends the bytes as one datagram to usblink. Returns the byte count sent,
  // or -1 when no peer has been heard yet or the send failed.
  int send_camera_packet(const uint8_t* bytes, size_t length);

  // Writes the next sequence number and the CRC-16, then sends. The number is
  // used up even when the packet cannot be sent.
  int finish_and_send(CameraPacket& packet);

 private:
  DatagramPort& port_;
  std::atomic<uint16_t> sequence_{0};
};
