// camhub as a viewer and the bridge see it: start-up, status block identity,
// the once-a-second status messages and video forwarding.
#include <gtest/gtest.h>

#include "common/little_endian.h"
#include "common/status_block.h"
#include "tests/support/camhub_fixture.h"
#include "wire/client_wire.h"
#include "tests/support/sandbox.h"
#include "tests/support/udp_peer.h"

using namespace std::chrono_literals;

namespace {

class CamhubSpine : public CamhubTest {};

// Counts status messages of one type: byte 1 is 0 for them and 1 for video, and the type is the
// first payload byte.
size_t count_type(const std::vector<Bytes>& datagrams, uint8_t type) {
  size_t count = 0;
  for (const auto& datagram : datagrams) count += datagram[1] == 0 && datagram[kClientHeaderSize] == type;
  return count;
}

TEST_F(CamhubSpine, StartsUpInOrderAndPublishesItsIdentity) {
  write_config("hdmi_enabled=1\n");
  start();
  // Standard output holds only the title line, wrapped in ANSI bold-white escape codes.
  EXPECT_EQ(camhub_->standard_output(), "\033[1;37mQuelvarin Pocket v.0.4.0\033[0m\n");
  // The whole start-up log in order: both links are reported lost before their sources are set up.
  EXPECT_EQ(camhub_->standard_error(),
            "Loading config file... done\n"
            "Init network... done\n"
            "Data lost\n"
            "Video lost\n"
            "Init data source... done\n"
            "Init video source... done\n"
            "Init control\n");

  EXPECT_STREQ(status().title, "Quelvarin Pocket");
  EXPECT_STREQ(status().version_line, "v.0.4.0");
  EXPECT_STREQ(status().telemetry_status, "telemetry disconnected");
  EXPECT_STREQ(status().video_status, "video disconnected");
  EXPECT_EQ(status().focus_x, 0.5);
}

TEST_F(CamhubSpine, ViewerReceivesTheStatusMessagesEverySecond) {
  write_config("hdmi_enabled=1\n");
  set_stub_status("pidof", 0);  // hostapd runs
  start();
  UdpPeer viewer;
  const auto datagrams = listen(viewer, 2500ms);

  // Two or three passes in 2.5 s, each: telemetry link, video link, system, version.
  const size_t passes = count_type(datagrams, 11);
  // With one pass a second, a 2.5 s window catches two or three version messages, depending on
  // where the window starts.
  EXPECT_GE(passes, 2u);
  EXPECT_LE(passes, 3u);
  const Bytes expected_pass[] = {
      {5, 0, 0, 0, 0, 0, 0}, {5, 1, 0, 0, 0, 0, 0}, {6, 0x07, 1, 0, 0, 0, 0}, {11, 0, 4, 0, 2, 0, 0}};
  // The last four datagrams must form one complete pass, each with the same four header bytes.
  ASSERT_GE(datagrams.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const Bytes& datagram = datagrams[datagrams.size() - 4 + i];
    EXPECT_EQ(Bytes(datagram.begin(), datagram.begin() + 4), (Bytes{0x42, 0, 0, 0}));
    EXPECT_EQ(payload_of(datagram), expected_pass[i]) << i;
  }
  // The little-endian sequence number at bytes 4-7 must rise by one across every datagram, not
  // just within a pass.
  for (size_t i = 1; i < datagrams.size(); ++i) {
    EXPECT_EQ(get_le32(&datagrams[i][4]), get_le32(&datagrams[i - 1][4]) + 1) << "sequence numbers rise by one";
  }
  EXPECT_NE(camhub_->standard_error().find("New client connected from 127.0.0.1:"), std::string::npos);
}

TEST_F(CamhubSpine, ForwardsVideoToViewersUnlessDisabled) {
  struct Case {
    const char* config;
    bool forwarded;
  };
  for (const Case& c : {Case{"disable_video_stream=0\n", true}, Case{"disable_video_stream=1\n", false}}) {
    SCOPED_TRACE(c.config);
    write_config(c.config);
    start();
    UdpPeer viewer;
    listen(viewer, 100ms);
    UdpPeer video_sender;
    const Bytes video = {0x00, 0x00, 0x00, 0x01, 0x67, 0x42};
    video_sender.send_to(kVideoPort, video);
    const auto datagrams = listen(viewer, 300ms);
    bool seen = false;
    for (const auto& datagram : datagrams) {
      // A datagram whose byte 1 is 1 carries video, and its payload must be the sent bytes
      // unchanged.
      if (datagram[1] == 1) {
        seen = true;
        EXPECT_EQ(payload_of(datagram), video);
      }
    }
    EXPECT_EQ(seen, c.forwarded);
    // The video source is marked connected even when forwarding is disabled.
    EXPECT_EQ(status().video_connected, 1) << "the source counts as connected either way";
    EXPECT_TRUE(camhub_->wait_for_error("Video found\n", 1s));
    // Ending camhub here lets the next case start it again under the other configuration.
    camhub_.reset();
  }
}

// Every video sender is on the box: a datagram addressed to any other of the
// box's addresses (here 127.0.0.2, which the loopback answers too) is not
// taken, so nobody on the Wi-Fi can feed the viewers' decoders.
TEST_F(CamhubSpine, VideoSourceTakesOnlyDatagramsFor127001) {
  write_config("");
  start();
  UdpPeer viewer;
  listen(viewer, 100ms);
  UdpPeer video_sender;
  const Bytes foreign = {0x00, 0x00, 0x00, 0x01, 0x09, 0xEE};
  const Bytes local = {0x00, 0x00, 0x00, 0x01, 0x09, 0x10};
  video_sender.send_to(kVideoPort, foreign, "127.0.0.2");
  video_sender.send_to(kVideoPort, local, "127.0.0.1");
  std::vector<Bytes> video;
  for (const auto& datagram : listen(viewer, 500ms))
    if (datagram[1] == 1) video.push_back(payload_of(datagram));
  EXPECT_EQ(video, std::vector<Bytes>{local});
}

TEST_F(CamhubSpine, TakenClientPortEndsStartUpWithStatusOne) {
  // Holding the client port before camhub starts makes its network initialisation fail.
  UdpPeer squatter(kClientPort);
  ASSERT_TRUE(squatter.bound());
  write_config("");
  camhub_ = std::make_unique<ProgramUnderTest>(program_path("camhub"), std::vector<std::string>{}, kCamhubWorkDir);
  EXPECT_EQ(camhub_->wait_exit(5s), 1);
  EXPECT_NE(camhub_->standard_error().find("Init network... fail\n"), std::string::npos);
  // The missing "Init control" line shows that start-up stopped at the network step.
  EXPECT_EQ(camhub_->standard_error().find("Init control"), std::string::npos) << "no thread was started";
}

TEST_F(CamhubSpine, MissingConfigurationFileStillRuns) {
  start();
  EXPECT_NE(camhub_->standard_error().find("Loading config file... failed\n"), std::string::npos);
  UdpPeer viewer;
  // Without a configuration file, camhub still sends at least one type 6 system message within 1.5
  // s.
  EXPECT_GE(count_type(listen(viewer, 1500ms), 6), 1u);
  EXPECT_TRUE(camhub_->running());
}

}  // namespace
