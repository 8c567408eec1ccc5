// camhub's camera commands as the bridge sees them: packets go to the address
// the bridge last sent from, only once it has been heard, and a viewer's gimbal
// speed is repeated until a zero speed stops it.
#include <gtest/gtest.h>

#include "wire/camera_wire.h"
#include "tests/support/camhub_fixture.h"
#include "wire/client_wire.h"
#include "tests/support/udp_peer.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kPacketLimit = 2s;  // the mailbox thread acts within 50 ms

class CamhubCamera : public CamhubTest {
 protected:
  // The bridge's first datagram tells camhub where commands go. One byte that
  // holds no packet: the telemetry scan passes over it.
  void bridge_speaks() {
    bridge_.send_to(kDataPort, {0x00});
    ASSERT_TRUE(camhub_->wait_for_error("Data found\n", 2s));
  }

  CameraCommandPacket next_packet() {
    const auto datagram = bridge_.receive(kPacketLimit);
    if (!datagram) {
      ADD_FAILURE() << "no packet at the bridge\n" << camhub_->standard_error();
      return {};
    }
    const auto packet = parse_camera_packet(*datagram);
    if (!packet) ADD_FAILURE() << "bad framing or checksum";
    return packet.value_or(CameraCommandPacket{});
  }

  UdpPeer bridge_;
  UdpPeer viewer_;
};

size_t count_lines(const std::string& text, const std::string& line) {
  size_t count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

TEST_F(CamhubCamera, RecordCommandsReachTheBridgeOnlyOnceItHasBeenHeard) {
  start();
  viewer_.send_to(kClientPort, make_json_command(R"({"cmd":"record","param":"start"})"));
  ASSERT_TRUE(camhub_->wait_for_error("Record start\n", kPacketLimit)) << "logged even though nothing can be sent";

  bridge_speaks();
  EXPECT_FALSE(bridge_.receive(300ms)) << "a command given before the bridge was heard is dropped, not kept";

  struct Step {
    const char* json;
    const char* log_line;
    uint16_t sequence;  // 0 went to the dropped command
    uint8_t payload;
  };
  const Step steps[] = {
      {R"({"cmd":"record","param":"start"})", "Record start\n", 1, 0x01},
      {R"({"cmd":"record","param":"stop"})", "Record stop\n", 2, 0x00},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.json);
    viewer_.send_to(kClientPort, make_json_command(step.json));
    const CameraCommandPacket packet = next_packet();
    EXPECT_EQ(packet.version, 1);
    EXPECT_EQ(packet.sender, 0x02);
    EXPECT_EQ(packet.receiver, 0x01);
    EXPECT_EQ(packet.sequence, step.sequence);
    EXPECT_EQ(packet.command_type, 0x40);
    EXPECT_EQ(packet.command_set, 0x02);
    EXPECT_EQ(packet.command_id, 0x02);
    EXPECT_EQ(packet.payload, Bytes{step.payload});
  }
  EXPECT_EQ(count_lines(camhub_->standard_error(), "Record start\n"), 2u);
  EXPECT_EQ(count_lines(camhub_->standard_error(), "Record stop\n"), 1u);
}

TEST_F(CamhubCamera, ViewerGimbalSpeedRepeatsUntilAZeroSpeedStopsIt) {
  start();
  bridge_speaks();

  // +-4000 is full speed: pan 1.0, tilt -0.5, sent as 1000 and -500 in the
  // order pan, dutch, tilt.
  viewer_.send_to(kClientPort, make_gimbal_speed(1, 4000, -2000, 0));
  const Bytes moving = {0xE8, 0x03, 0x00, 0x00, 0x0C, 0xFE, 0x90};
  std::vector<CameraCommandPacket> packets;
  const auto end = std::chrono::steady_clock::now() + 1s;
  while (std::chrono::steady_clock::now() < end) {
    if (const auto datagram = bridge_.receive(50ms)) {
      const auto packet = parse_camera_packet(*datagram);
      ASSERT_TRUE(packet) << "bad framing or checksum";
      packets.push_back(*packet);
    }
  }
  // One packet every 30 ms is about 33 a second; the window leaves room for a
  // loaded machine.
  EXPECT_GE(packets.size(), 15u);
  EXPECT_LE(packets.size(), 45u);
  for (size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(packets[i].receiver, 0x04) << i;
    EXPECT_EQ(packets[i].command_set, 0x04) << i;
    EXPECT_EQ(packets[i].command_id, 0x0C) << i;
    EXPECT_EQ(packets[i].payload, moving) << i;
    if (i > 0) {
      EXPECT_EQ(packets[i].sequence, packets[i - 1].sequence + 1) << i;
    }
  }

  viewer_.send_to(kClientPort, make_gimbal_speed(1, 0, 0, 0));
  const Bytes stopped = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90};
  CameraCommandPacket packet = next_packet();
  while (packet.payload == moving) packet = next_packet();  // repeats already on their way
  EXPECT_EQ(packet.payload, stopped);
  EXPECT_FALSE(bridge_.receive(300ms)) << "nothing follows the zero speed";
}

}  // namespace
