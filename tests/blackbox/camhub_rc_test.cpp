// camhub's side of the RC decoder and the on-screen display: the display
// switches it publishes at start-up, and the gimbal speeds and settings that
// follow stick positions written into the status block the way the RC decoder
// writes them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/shared_field.h"
#include "tests/support/camhub_fixture.h"
#include "tests/support/udp_peer.h"
#include "wire/camera_wire.h"

using namespace std::chrono_literals;

namespace {

// Function numbers and the active RC state as the RC decoder writes them.
constexpr size_t kPan = 0;
constexpr size_t kTilt = 1;
constexpr size_t kInternalCamera = 19;
constexpr uint8_t kActive = 6;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class CamhubRc : public CamhubTest {
 protected:
  // A stick at position p (-1 ... 1) with a live raw value.
  void move(size_t function, double position) {
    store_field(status().function_raw_values[function], 1500);
    store_field(status().function_positions[function], position);
  }

  // The payload of the next gimbal speed packet at the bridge.
  Bytes next_speed() {
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < end) {
      const auto datagram = bridge_.receive(100ms);
      if (!datagram) continue;
      const auto packet = parse_camera_packet(*datagram);
      if (packet && packet->command_set == 0x04 && packet->command_id == 0x0C) return packet->payload;
    }
    ADD_FAILURE() << "no gimbal speed packet\n" << camhub_->standard_error();
    return {};
  }

  UdpPeer bridge_;
};

TEST_F(CamhubRc, DisplaySwitchesComeFromTheConfiguration) {
  write_config("osd_enabled=1\ninternal_camera_enabled=0\ninternal_camera_fullscreen=1\n");
  start();
  EXPECT_EQ(load_field(status().display_enabled), 1);
  EXPECT_EQ(load_field(status().own_camera_enabled), 0);
  EXPECT_EQ(load_field(status().own_camera_fullscreen), 1);
}

TEST_F(CamhubRc, SticksDriveTheGimbalAndASwitchIsSavedToTheBootFile) {
  write_config("rc_input_enabled=1\nrc_input_speed_pan=100\nrc_input_speed_tilt=50\ninternal_camera_fullscreen=0\n");
  start();
  bridge_.send_to(kDataPort, {0x00});
  ASSERT_TRUE(camhub_->wait_for_error("Data found\n", 2s));

  move(kPan, 0.5);
  move(kTilt, -1.0);
  store_field(status().rc_input_state, kActive);
  // pan 0.5 * 100 % and tilt -1.0 * 50 %, times 1000: 500 and -500, in the
  // order pan, dutch, tilt.
  const Bytes moving = {0xF4, 0x01, 0x00, 0x00, 0x0C, 0xFE, 0x90};
  Bytes speed = next_speed();
  for (int i = 0; i < 3 && speed != moving; ++i) speed = next_speed();
  EXPECT_EQ(speed, moving);

  move(kPan, 0.0);
  move(kTilt, 0.0);
  const Bytes stopped = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90};
  for (int i = 0; i < 10 && speed != stopped; ++i) speed = next_speed();
  EXPECT_EQ(speed, stopped);

  move(kInternalCamera, 1.0);
  EXPECT_TRUE(wait_until(
      [] { return read_file("/boot/quelvarin-pocket.conf").find("\r\ninternal_camera_fullscreen=1\r\n") != std::string::npos; },
      2s))
      << camhub_->standard_error();
  EXPECT_EQ(load_field(status().own_camera_fullscreen), 1);
}

}  // namespace
