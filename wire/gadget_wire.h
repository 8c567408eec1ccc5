// The host's side of the box's USB device as gadgetfs carries it: the ep0
// events that gadgetfs delivers to the device program, and the descriptor set
// that the camera expects the box to present, byte for byte. Shared by the
// emulated gadgetfs, the camera simulator and the tests.
//
// ep0 event, 12 bytes: an 8-byte part (the setup request bRequestType,
// bRequest, wValue, wIndex, wLength, little-endian; or the speed as a u32 for
// a connect) followed by the event type as a u32.
// ep0 configuration: u32 tag 0, the full-speed list, the high-speed list, the
// device descriptor. Endpoint configuration: u32 tag 1, the full-speed and
// the high-speed endpoint descriptor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr size_t kGadgetEventSize = 12;
using GadgetEventBytes = std::array<uint8_t, kGadgetEventSize>;

enum class GadgetEventType : uint32_t { kNothing = 0, kConnect = 1, kDisconnect = 2, kSetup = 3, kSuspend = 4 };

// Speeds as gadgetfs reports them.
inline constexpr uint32_t kUsbFullSpeed = 2;
inline constexpr uint32_t kUsbHighSpeed = 3;

// gadgetfs's ioctl that clears an endpoint's halt: _IO('g', 3).
inline constexpr unsigned kGadgetfsClearHalt = 0x6703;

struct SetupRequest {
  uint8_t request_type;  // bit 7: data stage towards the host (IN)
  uint8_t request;
  uint16_t value;
  uint16_t index;
  uint16_t length;
};

// Standard requests.
inline constexpr uint8_t kGetDescriptor = 6;
inline constexpr uint8_t kSetConfiguration = 9;
inline constexpr uint8_t kDescriptorDevice = 1;
inline constexpr uint8_t kDescriptorConfiguration = 2;
inline constexpr uint8_t kDescriptorString = 3;

GadgetEventBytes make_connect_event(uint32_t speed);
GadgetEventBytes make_setup_event(const SetupRequest& setup);

// The descriptor set that the camera expects.
inline constexpr uint16_t kBoxVendor = 0x18D1;
inline constexpr uint16_t kBoxProduct = 0x2D00;
inline constexpr uint8_t kBoxConfigurationValue = 2;
inline constexpr uint16_t kBoxLanguage = 0x0409;

struct ExpectedEndpoint {
  uint8_t address;  // bit 7: IN
  std::array<uint8_t, 7> full_speed;
  std::array<uint8_t, 7> high_speed;
};
std::span<const ExpectedEndpoint> expected_endpoints();  // IN 0x86, OUT 0x02

struct ExpectedString {
  uint8_t index;
  const char* text;  // ASCII
};
std::span<const ExpectedString> expected_strings();  // 25, 45, 101, 250

std::span<const uint8_t> expected_device_descriptor();               // 18 bytes
std::vector<uint8_t> expected_configuration(bool high_speed);        // 32 bytes, total length filled in
std::vector<uint8_t> expected_string_descriptor(uint8_t index);      // 0: the language list; empty if unknown
std::vector<uint8_t> expected_ep0_configuration();                   // 86 bytes
std::vector<uint8_t> endpoint_configuration(const ExpectedEndpoint& endpoint);  // 18 bytes
