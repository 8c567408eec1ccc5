// The emulated gadgetfs of camsim --usb, with the test as the device program:
// it writes the descriptors to the controller's file, answers the camera's
// enumeration on ep0, configures the endpoint files that appeared, reads the
// camera's stream from the OUT endpoint and writes a command to the IN one.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "tests/support/program_under_test.h"
#include "tests/support/sandbox.h"
#include "wire/camera_wire.h"
#include "wire/gadget_wire.h"

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

constexpr const char* kGadget = "/dev/gadget/";
constexpr const char* kController = "/dev/gadget/20980000.usb";

// Reads whole ep0 events, waiting at most one second for the first.
std::vector<GadgetEventBytes> read_events(int ep0) {
  pollfd ready{ep0, POLLIN, 0};
  if (poll(&ready, 1, 1000) != 1) return {};
  uint8_t bytes[5 * kGadgetEventSize];
  const ssize_t length = read(ep0, bytes, sizeof bytes);
  std::vector<GadgetEventBytes> events;
  for (ssize_t at = 0; at + static_cast<ssize_t>(kGadgetEventSize) <= length; at += kGadgetEventSize) {
    GadgetEventBytes event;
    std::copy(bytes + at, bytes + at + kGadgetEventSize, event.begin());
    events.push_back(event);
  }
  return events;
}

bool write_all(int fd, const std::vector<uint8_t>& bytes) {
  return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::vector<std::string> gadget_files() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kGadget)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The descriptor the device layer answers a GET_DESCRIPTOR with, cut to wLength.
std::vector<uint8_t> descriptor_answer(const uint8_t* setup) {
  const uint16_t value = get_le16(setup + 2), length = get_le16(setup + 6);
  std::vector<uint8_t> answer;
  switch (value >> 8) {
    case kDescriptorDevice: {
      const auto device = expected_device_descriptor();
      answer.assign(device.begin(), device.end());
      break;
    }
    case kDescriptorConfiguration: answer = expected_configuration(true); break;
    case kDescriptorString: answer = expected_string_descriptor(static_cast<uint8_t>(value)); break;
  }
  answer.resize(std::min<size_t>(answer.size(), length));
  return answer;
}

TEST(GadgetfsEmulator, EnumeratesTheDeviceAndStreamsThroughItsEndpoints) {
  ASSERT_TRUE(inside_sandbox()) << "black-box tests run only inside the sandbox (build/bin/sandbox)";
  ProgramUnderTest camsim(program_path("camsim"), {"--usb"}, "/");
  ASSERT_TRUE(camsim.wait_for_error("camera as USB host", 5s)) << camsim.standard_error();
  EXPECT_THAT(gadget_files(), ElementsAre("20980000.usb"));

  const int ep0 = open(kController, O_RDWR);
  ASSERT_GE(ep0, 0);
  std::vector<uint8_t> configuration = expected_ep0_configuration();
  ASSERT_EQ(configuration.size(), 86u);
  configuration[4 + 32 + 7] = 0x80;  // bus-powered in the high-speed list only
  EXPECT_FALSE(write_all(ep0, configuration));
  EXPECT_EQ(errno, EINVAL);
  ASSERT_TRUE(write_all(ep0, expected_ep0_configuration()));
  EXPECT_THAT(gadget_files(), testing::IsSupersetOf({"ep2out", "ep6in", "ep1in", "ep7out"}));

  // The camera connects at high speed and enumerates; the test answers each
  // request as the device layer does.
  auto events = read_events(ep0);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(get_le32(&events[0][8]), static_cast<uint32_t>(GadgetEventType::kConnect));
  EXPECT_EQ(get_le32(&events[0][0]), kUsbHighSpeed);
  events.erase(events.begin());
  std::vector<std::string> requests;
  bool set_configuration = false;
  while (!set_configuration) {
    if (events.empty()) events = read_events(ep0);
    ASSERT_EQ(events.size(), 1u) << "one request at a time; got " << requests.size() << " so far";
    const uint8_t* setup = events[0].data();
    ASSERT_EQ(get_le32(setup + 8), static_cast<uint32_t>(GadgetEventType::kSetup));
    char text[32];
    std::snprintf(text, sizeof text, "%02X %02X %04X %04X %u", setup[0], setup[1], get_le16(setup + 2),
                  get_le16(setup + 4), get_le16(setup + 6));
    requests.push_back(text);
    set_configuration = setup[1] == kSetConfiguration;
    if (setup[1] == kGetDescriptor) {
      ASSERT_TRUE(write_all(ep0, descriptor_answer(setup))) << text;
    }
    events.clear();
  }
  EXPECT_THAT(requests, ElementsAre("80 06 0100 0000 64", "80 06 0200 0000 9", "80 06 0200 0000 32",
                                    "80 06 0300 0000 255", "80 06 0319 0409 255", "80 06 032D 0409 255",
                                    "80 06 0365 0409 255", "80 06 03FA 0409 255", "00 09 0002 0000 0"));

  // SET_CONFIGURATION: the endpoints, each refusing the other's descriptors.
  const int in = open((std::string(kGadget) + "ep6in").c_str(), O_RDWR);
  const int out = open((std::string(kGadget) + "ep2out").c_str(), O_RDWR);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  // One open file per endpoint, as gadgetfs keeps it (a transfer that still
  // holds a closed descriptor's file keeps it busy too).
  EXPECT_EQ(open((std::string(kGadget) + "ep2out").c_str(), O_RDWR), -1);
  EXPECT_EQ(errno, EBUSY);
  const auto endpoints = expected_endpoints();
  EXPECT_FALSE(write_all(in, endpoint_configuration(endpoints[1])));
  ASSERT_TRUE(write_all(in, endpoint_configuration(endpoints[0])));
  ASSERT_TRUE(write_all(out, endpoint_configuration(endpoints[1])));
  EXPECT_EQ(ioctl(in, kGadgetfsClearHalt), 0);
  ASSERT_TRUE(camsim.wait_for_error("camera: device configured, streaming", 2s)) << camsim.standard_error();

  // The stream: USB stream packets back to back, data (camera reports) and video.
  std::vector<uint8_t> stream;
  while (stream.size() < 16 * 1024) {
    uint8_t chunk[512];
    const ssize_t length = read(out, chunk, sizeof chunk);
    ASSERT_GT(length, 0);
    stream.insert(stream.end(), chunk, chunk + length);
  }
  size_t data_packets = 0, unit_starts = 0, at = 0;
  while (at + 8 <= stream.size()) {
    ASSERT_THAT(std::vector<uint8_t>(stream.begin() + at, stream.begin() + at + 4),
                testing::AnyOf(ElementsAre(0x55, 0xCC, 0x49, 0x57), ElementsAre(0x55, 0xCC, 0x4A, 0x57)))
        << "at " << at;
    const size_t length = get_le16(&stream[at + 4]);
    if (at + 8 + length > stream.size()) break;
    if (stream[at + 2] == 0x49) {
      data_packets += parse_camera_packet({stream.data() + at + 8, length}).has_value();
    } else if (length == 12 && stream[at + 10] == 0x01 && stream[at + 11] == 0xFF) {
      ++unit_starts;
    }
    at += 8 + length;
  }
  EXPECT_GT(data_packets, 0u);
  EXPECT_GT(unit_starts, 0u);

  // The IN endpoint carries commands to the camera.
  EXPECT_FALSE(write_all(out, {0x55}));
  const std::vector<uint8_t> record_start = {0x01};
  ASSERT_TRUE(write_all(in, make_camera_packet(0x02, 0x01, 0x40, 0x02, 0x02, record_start)));
  EXPECT_TRUE(camsim.wait_for_output("camera: record start", 2s)) << camsim.standard_output();

  // Closing ep0 takes the device away.
  close(ep0);
  EXPECT_TRUE(camsim.wait_for_error("camera: device gone", 2s)) << camsim.standard_error();
  EXPECT_THAT(gadget_files(), ElementsAre("20980000.usb"));
  close(in);
  close(out);
}

}  // namespace
