// usblink on the emulated gadgetfs, with camsim --usb as the camera on the USB
// side and the test as camhub's data port: the camera's reports arrive as
// datagrams, a command sent back reaches the camera through the IN endpoint,
// the video goes to standard output, and the program ends by itself (status
// 2) once the camera stops streaming.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/program_under_test.h"
#include "tests/support/sandbox.h"
#include "tests/support/udp_peer.h"
#include "wire/camera_wire.h"

using namespace std::chrono_literals;
using testing::HasSubstr;

namespace {

TEST(Usblink, RelaysTheCameraBothWaysAndEndsWhenTheStreamStops) {
  ASSERT_TRUE(inside_sandbox()) << "black-box tests run only inside the sandbox (build/bin/sandbox)";
  UdpPeer hub(5000);
  ASSERT_TRUE(hub.bound());
  ProgramUnderTest camsim(program_path("camsim"), {"--usb", "--stream-seconds", "3"}, "/");
  ASSERT_TRUE(camsim.wait_for_error("camera as USB host", 5s)) << camsim.standard_error();
  ProgramUnderTest usblink(program_path("usblink"), {}, "/");

  ASSERT_TRUE(usblink.wait_for_error("USB connected\n", 5s)) << usblink.standard_error() << camsim.standard_error();
  uint16_t usblink_port = 0;
  const auto reports = hub.receive(3s, &usblink_port);
  ASSERT_TRUE(reports.has_value());
  EXPECT_EQ(reports->at(0), 0x55) << "datagrams carry camera packets";

  const Bytes record_start = make_camera_packet(0x02, 0x01, 0x40, 0x02, 0x02, Bytes{0x01});
  hub.send_to(usblink_port, record_start);
  EXPECT_TRUE(camsim.wait_for_output("camera: record start", 2s)) << camsim.standard_output();
  EXPECT_TRUE(camsim.wait_for_error("camera: heartbeats arriving", 2s));

  ASSERT_TRUE(camsim.wait_for_error("camera: stream stopped", 5s));
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_EQ(usblink.wait_exit(5s), 2) << usblink.standard_error();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2500ms);
  EXPECT_THAT(usblink.standard_output(), HasSubstr("QPSIMVID")) << "video payloads on standard output";
}

}  // namespace
