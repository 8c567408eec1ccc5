/*
 * Produces the ep0 event bytes that gadgetfs delivers and the exact descriptor bytes the camera
 * expects, all from the constant tables here. The event builders start from event_with_type, which
 * zeroes all 12 bytes and sets the type, then fill the 8-byte part. The descriptor builders join
 * the tables in the orders the header gives.
 */
#include "wire/gadget_wire.h"

#include <cstring>

#include "common/little_endian.h"

namespace {

constexpr uint8_t kDeviceDescriptor[18] = {0x12, 0x01, 0x00, 0x02, 0xFF, 0x00, 0x00, 0x00, 0xD1,
                                           0x18, 0x00, 0x2D, 0x00, 0x00, 0x19, 0x2D, 0x65, 0x01};
// Total length (bytes 2-3) 32: configuration, interface and two endpoints.
constexpr uint8_t kConfiguration[9] = {0x09, 0x02, 0x20, 0x00, 0x01, 0x02, 0xFA, 0xC0, 0x01};
constexpr uint8_t kInterface[9] = {0x09, 0x04, 0x00, 0x00, 0x02, 0xFF, 0x00, 0x00, 0xFA};

// Each endpoint carries a full-speed and a high-speed descriptor, and the configuration builders
// pick one or both.
constexpr ExpectedEndpoint kEndpoints[] = {
    {0x86, {0x07, 0x05, 0x86, 0x02, 0x40, 0x00, 0x00}, {0x07, 0x05, 0x86, 0x02, 0x00, 0x02, 0x00}},
    {0x02, {0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00}, {0x07, 0x05, 0x02, 0x02, 0x00, 0x02, 0x00}},
};

// expected_string_descriptor looks these up by index, and any other index yields an empty
// descriptor.
constexpr ExpectedString kStrings[] = {
    {25, "Quelvarin"},
    {45, "Quelvarin USB"},
    {101, "00000000"},
    {250, "The loopback"},
};

void append(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
  for (const uint8_t byte : bytes) out.push_back(byte);
}

GadgetEventBytes event_with_type(GadgetEventType type) {
  GadgetEventBytes event{};
  put_le32(event.data() + 8, static_cast<uint32_t>(type));
  return event;
}

}  // namespace

GadgetEventBytes make_connect_event(uint32_t speed) {
  GadgetEventBytes event = event_with_type(GadgetEventType::kConnect);
  put_le32(event.data(), speed);
  return event;
}

GadgetEventBytes make_setup_event(const SetupRequest& setup) {
  GadgetEventBytes event = event_with_type(GadgetEventType::kSetup);
  event[0] = setup.request_type;
  event[1] = setup.request;
  put_le16(event.data() + 2, setup.value);
  put_le16(event.data() + 4, setup.index);
  put_le16(event.data() + 6, setup.length);
  return event;
}

std::span<const ExpectedEndpoint> expected_endpoints() { return kEndpoints; }
std::span<const ExpectedString> expected_strings() { return kStrings; }
std::span<const uint8_t> expected_device_descriptor() { return kDeviceDescriptor; }

std::vector<uint8_t> expected_configuration(bool high_speed) {
  std::vector<uint8_t> list;
  append(list, kConfiguration);
  append(list, kInterface);
  // 9 configuration bytes, 9 interface bytes and 2 × 7 endpoint bytes give 32, the total length
  // written into kConfiguration.
  for (const auto& endpoint : kEndpoints) append(list, high_speed ? endpoint.high_speed : endpoint.full_speed);
  return list;
}

std::vector<uint8_t> expected_string_descriptor(uint8_t index) {
  // Index 0 lists the single language ID, low byte first.
  if (index == 0) return {0x04, 0x03, static_cast<uint8_t>(kBoxLanguage), static_cast<uint8_t>(kBoxLanguage >> 8)};
  for (const auto& entry : kStrings) {
    if (entry.index != index) continue;
    const size_t characters = std::strlen(entry.text);
    // Each ASCII character becomes two bytes, itself and a zero, so a 4-character text yields a
    // 10-byte descriptor.
    std::vector<uint8_t> descriptor = {static_cast<uint8_t>(2 + 2 * characters), 0x03};
    for (size_t i = 0; i < characters; ++i) descriptor.insert(descriptor.end(), {static_cast<uint8_t>(entry.text[i]), 0});
    return descriptor;
  }
  return {};
}

std::vector<uint8_t> expected_ep0_configuration() {
  // The four zero bytes are tag 0; with 32 + 32 + 18 bytes after them, the result is 86 bytes.
  std::vector<uint8_t> bytes(4, 0);
  append(bytes, expected_configuration(false));
  append(bytes, expected_configuration(true));
  append(bytes, kDeviceDescriptor);
  return bytes;
}

std::vector<uint8_t> endpoint_configuration(const ExpectedEndpoint& endpoint) {
  std::vector<uint8_t> bytes(4, 0);
  // Tag 1 comes first, then 7 + 7 descriptor bytes, 18 bytes in all.
  put_le32(bytes.data(), 1);
  append(bytes, endpoint.full_speed);
  append(bytes, endpoint.high_speed);
  return bytes;
}
