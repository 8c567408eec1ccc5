// The descriptor set with which usblink presents itself: a vendor-specific
// device with one interface and a bulk endpoint pair (IN 6, OUT 2), and the
// strings that name it.
#pragma once

#include <array>
#include <cstdint>

#include "usblink/usbdev/usbdev.h"

// An Android device in Android Open Accessory mode: what the camera expects.
inline constexpr uint16_t kAccessoryVendor = 0x18D1;
inline constexpr uint16_t kAccessoryProduct = 0x2D00;

inline constexpr int kInEndpointNumber = 6;
inline constexpr int kOutEndpointNumber = 2;

// The device with its vendor and product written into the device descriptor.
// Keeps the storage that the GadgetDevice points into: keep it alive as long
// as the context.
class UsblinkDescriptors {
 public:
  UsblinkDescriptors(uint16_t vendor, uint16_t product);
  UsblinkDescriptors(const UsblinkDescriptors&) = delete;
  UsblinkDescriptors& operator=(const UsblinkDescriptors&) = delete;

  const GadgetDevice& device() const { return device_; }

 private:
  std::array<uint8_t, 18> device_descriptor_;
  GadgetDevice device_;
};
