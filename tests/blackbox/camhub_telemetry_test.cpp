// The camera's reports as they come out of camhub: typed messages to every
// viewer and decoded values in the status block for the on-screen display.
#include <gtest/gtest.h>

#include "common/shared_field.h"
#include "wire/camera_wire.h"
#include "tests/support/camhub_fixture.h"
#include "wire/client_wire.h"
#include "tests/support/udp_peer.h"

using namespace std::chrono_literals;

namespace {

// Adds nothing to CamhubTest; the name only groups these tests.
class CamhubTelemetry : public CamhubTest {};

// Lets receive_payloads skip other messages a viewer gets, keeping payloads whose first byte is 0,
// 2, 8 or 10, the four types the expected list holds.
bool is_report_message(const Bytes& payload) {
  return payload[0] == 0 || payload[0] == 2 || payload[0] == 8 || payload[0] == 10;
}

TEST_F(CamhubTelemetry, OneDatagramOfReportsReachesViewersAndTheStatusBlock) {
  start();
  UdpPeer viewer;
  register_viewer(viewer);
  store_field(status().orientation_locked, 1);  // message 8 reports it

  // Gimbal attitude (length 53, command set 4): raw tenths of a degree, cut
  // toward zero: A -1237 -> -123, B 455 -> 45, C 3605 -> 360.
  const Bytes attitude = make_camera_report(53, 4,
                                            {{11, le16(static_cast<uint16_t>(-1237))}, {13, le16(455)},
                                             {19, le16(3605)}, {34, {0x00}}});
  // Offsets absent from this list are left as make_camera_report fills them, so the expected
  // messages below depend on only these bytes.
  const Bytes settings = make_camera_report(107, 0,
                                            {
                                                {13, {0x12, 0x34, 0x56}},
                                                {16, {5}},     // ISO 400
                                                {17, {10}},    // EV -2.0
                                                {21, {0x21}},
                                                {23, {2}},     // JPG+RAW
                                                {24, {10}},    // 1080p
                                                {25, {6}},     // 60 frames per second
                                                {31, {4}},     // exposure mode M
                                                {34, {1}},     // sunny
                                                {35, {0x2A}},
                                                {42, {23}},    // d-log
                                                {43, {0x43}},
                                                {49, le16(280)},
                                                {51, {0x40, 0x9F, 0x00}},  // 1/8000
                                                {54, le16(0x1234)},
                                                {67, {0x77}},
                                            });
  // The attitude report and then the settings report back to back, so camhub must find the second
  // report after the first one's bytes within a single datagram.
  Bytes datagram = attitude;
  datagram.insert(datagram.end(), settings.begin(), settings.end());
  UdpPeer bridge;
  bridge.send_to(kDataPort, datagram);

  // Message 0 holds C, A, B as little-endian angles x 100: A -12300 is 0xCFF4, B 4500 is 0x1194.
  // Message 10 holds the cut degrees in the same order: 0x0168 is 360, 0xFF85 is -123, 0x002D is
  // 45.
  const std::vector<Bytes> expected = {
      // angles x 100 in 16 bits: C 36000 wraps to 0x8CA0
      {0x00, 0xA0, 0x8C, 0xF4, 0xCF, 0x94, 0x11},
      {0x0A, 0x68, 0x01, 0x85, 0xFF, 0x2D, 0x00},
      {0x08, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0x02, 0x04, 0x21, 0x00, 0x17, 0xEC, 0x01, 0x0A, 0x06, 0x2A, 0x34, 0x12, 0x12, 0x34, 0x56, 0x77,
       0x05, 0x18, 0x01, 0x00, 0x43, 0x40, 0x9F, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
  };
  // Waits up to two seconds for four filtered payloads and compares them in arrival order, so the
  // order of the list matters.
  EXPECT_EQ(receive_payloads(viewer, expected.size(), 2s, is_report_message), expected);

  // The status block is read only after camhub prints this line, so the decoded values are in
  // place before they are checked.
  ASSERT_TRUE(camhub_->wait_for_error("Data found\n", 1s));
  const StatusBlock& s = status();
  EXPECT_EQ(load_field(s.telemetry_connected), 1);
  EXPECT_EQ(load_field(s.gimbal_angle_a), -123);
  EXPECT_EQ(load_field(s.gimbal_angle_b), 45);
  EXPECT_EQ(load_field(s.gimbal_angle_c), 360);
  EXPECT_EQ(load_field(s.gimbal_flag), 1);
  EXPECT_STREQ(s.resolution_name, "1080p");
  EXPECT_EQ(load_field(s.video_width), 1920);
  EXPECT_EQ(load_field(s.video_height), 1080);
  EXPECT_EQ(load_field(s.frame_rate), 60);
  EXPECT_STREQ(s.white_balance_name, "sunny");
  EXPECT_EQ(load_field(s.settings_value_1), 4200);
  // The 16-bit 280 at offset 49 is divided by 100.
  EXPECT_DOUBLE_EQ(load_field(s.settings_value_2), 2.8);
  EXPECT_EQ(load_field(s.iso), 400);
  EXPECT_EQ(load_field(s.ev), -2.0);
  // The trailing space is part of the stored text.
  EXPECT_STREQ(s.shutter_text, "1/8000 ");
  EXPECT_STREQ(s.colour_name, "d-log");
  EXPECT_STREQ(s.exposure_mode_name, "M");
  EXPECT_STREQ(s.photo_format_name, "JPG+RAW");
  // The three bytes at offset 13 (0x12, 0x34, 0x56) read little-endian as 0x563412.
  EXPECT_EQ(load_field(s.settings_value_4), 0x563412u);
}

}  // namespace
