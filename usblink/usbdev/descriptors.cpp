#include "usblink/usbdev/descriptors.h"

#include "common/little_endian.h"

namespace {

// The configuration's total length (bytes 2-3) is filled in when a list is
// written out, so it stays 0 here.
constexpr uint8_t kConfiguration[] = {0x09, 0x02, 0x00, 0x00, 0x01, 0x02, 0xFA, 0xC0, 0x01};
constexpr uint8_t kInterface[] = {0x09, 0x04, 0x00, 0x00, 0x02, 0xFF, 0x00, 0x00, 0xFA};
// Bulk endpoints: 64-byte packets at full speed, 512 at high speed.
constexpr uint8_t kInFullSpeed[] = {0x07, 0x05, 0x86, 0x02, 0x40, 0x00, 0x00};
constexpr uint8_t kOutFullSpeed[] = {0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00};
constexpr uint8_t kInHighSpeed[] = {0x07, 0x05, 0x86, 0x02, 0x00, 0x02, 0x00};
constexpr uint8_t kOutHighSpeed[] = {0x07, 0x05, 0x02, 0x02, 0x00, 0x02, 0x00};

constexpr const uint8_t* kFullSpeedList[] = {kConfiguration, kInterface, kInFullSpeed, kOutFullSpeed, nullptr};
constexpr const uint8_t* kHighSpeedList[] = {kConfiguration, kInterface, kInHighSpeed, kOutHighSpeed, nullptr};

constexpr GadgetString kStringTable[] = {
    {25, "Quelvarin"},
    {45, "Quelvarin USB"},
    {101, "00000000"},
    {250, "The loopback"},
    {0, nullptr},
};
constexpr GadgetStrings kStrings = {0x0409, kStringTable};

// USB 2.0, vendor-specific class, ep0 packet size 0 (gadgetfs supplies it),
// vendor and product at bytes 8-11, release 0, strings 25/45/101, one
// configuration.
constexpr std::array<uint8_t, 18> kDeviceTemplate = {0x12, 0x01, 0x00, 0x02, 0xFF, 0x00, 0x00, 0x00, 0x00,
                                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x19, 0x2D, 0x65, 0x01};

}  // namespace

UsblinkDescriptors::UsblinkDescriptors(uint16_t vendor, uint16_t product)
    : device_descriptor_(kDeviceTemplate),
      device_{device_descriptor_.data(), kFullSpeedList, kHighSpeedList, &kStrings} {
  put_le16(&device_descriptor_[8], vendor);
  put_le16(&device_descriptor_[10], product);
}
