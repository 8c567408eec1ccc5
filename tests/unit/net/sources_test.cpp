/*
 * Checks Sources, which owns a data endpoint and a video endpoint. A datagram on either marks its
 * source found: data goes to a telemetry decoder callback and video to the client sink.
 * supervise_sources marks a source lost after more than 1000 ms of silence. Both sources write
 * their state into a shared StatusBlock and ConfigRecord. The tests hand bytes to an endpoint
 * directly and compare the found and lost log lines.
 */
#include "camhub/net/sources.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "tests/support/recording_sink.h"
#include "tests/support/udp_peer.h"
#include "tests/support/log_capture.h"

namespace {

// Every log line of this test program is read here, not on the terminal.
LogCapture log_lines;



// What one source shows in the status block.
struct SourceCase {
  const char* name;
  UdpEndpoint& (Sources::*endpoint)();
  const char* found_line;
  const char* lost_line;
  uint8_t StatusBlock::*connected;
  std::string_view (*status_text)(const StatusBlock&);
  const char* lost_text;
};

// The member pointers and text accessors let one loop run the same checks against either source.
const SourceCase kSources[] = {
    {"data", &Sources::data_source, "Data found\n", "Data lost\n", &StatusBlock::telemetry_connected,
     [](const StatusBlock& s) { return field_text(s.telemetry_status); }, "telemetry disconnected"},
    {"video", &Sources::video_source, "Video found\n", "Video lost\n", &StatusBlock::video_connected,
     [](const StatusBlock& s) { return field_text(s.video_status); }, "video disconnected"},
};

class SourcesTest : public testing::Test {
 protected:
  // Hands bytes to an endpoint as its receive thread would.
  void receive(UdpEndpoint& endpoint, const std::vector<uint8_t>& bytes, uint32_t now) {
    // An empty datagram is one of the cases: its vector has no data to copy.
    std::copy(bytes.begin(), bytes.end(), endpoint.buffer());
    sockaddr_in bridge{};
    bridge.sin_family = AF_INET;
    bridge.sin_port = htons(41000);
    bridge.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // now becomes the endpoint's last receive time, which the later supervise checks measure
    // silence from.
    endpoint.on_datagram(bytes.size(), bridge, now);
  }

  void set_recording_fields() {
    status.last_recording_state = 1;
    status.recording_change_time = 1234;
    status.recording_time = 56;
  }

  void expect_recording_fields_cleared() {
    EXPECT_EQ(status.last_recording_state, 0);
    EXPECT_EQ(status.recording_change_time, 0u);
    EXPECT_EQ(status.recording_time, 0u);
  }

  StatusBlock status{};
  ConfigRecord config{};
  RecordingSink clients;
  std::vector<std::vector<uint8_t>> telemetry;
  Sources sources{status, config, clients,
                  [this](const uint8_t* buffer, size_t length) { telemetry.push_back({buffer, buffer + length}); }};
};

TEST_F(SourcesTest, SilenceOfMoreThanOneSecondLosesASourceAndTheNextDatagramFindsIt) {
  for (const SourceCase& c : kSources) {
    SCOPED_TRACE(c.name);
    // A fresh Sources with no telemetry callback gives each round endpoints that have received
    // nothing yet, while status stays shared with the fixture.
    auto fresh = std::make_unique<Sources>(status, config, clients, nullptr);
    UdpEndpoint& endpoint = (*fresh.*c.endpoint)();

    log_lines.take_err();
    receive(endpoint, {0x01}, 10000);
    fresh->supervise_sources(11000);
    EXPECT_EQ(log_lines.take_err(), c.found_line) << "exactly 1000 ms of silence is not lost";
    EXPECT_EQ(status.*c.connected, 1);
    EXPECT_EQ(c.status_text(status), "");

    log_lines.take_err();
    fresh->supervise_sources(11001);
    // The second check finds the source already lost and logs nothing more.
    fresh->supervise_sources(12000);
    EXPECT_EQ(log_lines.take_err(), c.lost_line);
    EXPECT_EQ(status.*c.connected, 0);
    EXPECT_EQ(c.status_text(status), c.lost_text);

    log_lines.take_err();
    // The first datagram after a loss logs found at once, without waiting for a supervise pass.
    receive(endpoint, {0x02}, 15000);
    EXPECT_EQ(log_lines.take_err(), c.found_line);
    EXPECT_EQ(status.*c.connected, 1);
  }
}

TEST_F(SourcesTest, DataFoundAndLostResetTheTelemetryState) {
  copy_text(status.title, "Quelvarin Pocket");
  copy_text(status.version_line, "v.0.3.7");
  set_recording_fields();
  log_lines.take_err();
  // Finding data clears what earlier telemetry left in the status block and sets telemetry_link.
  receive(sources.data_source(), {0x55}, 10000);
  EXPECT_EQ(config.telemetry_link, 1);
  EXPECT_EQ(field_text(status.title), "");
  EXPECT_EQ(field_text(status.version_line), "");
  expect_recording_fields_cleared();

  set_recording_fields();
  // 20000 is 10000 ms after the last datagram, so data is lost; the loss clears telemetry_link and
  // the recording fields again.
  sources.supervise_sources(20000);
  log_lines.take_err();
  EXPECT_EQ(config.telemetry_link, 0);
  expect_recording_fields_cleared();
}

TEST_F(SourcesTest, TelemetryGoesToTheDecoderNotToTheClients) {
  log_lines.take_err();
  receive(sources.data_source(), {0x55, 0x0D, 0x04}, 10000);
  // The empty datagram leads to no decoder call.
  receive(sources.data_source(), {}, 10010);
  log_lines.take_err();
  EXPECT_EQ(telemetry, (std::vector<std::vector<uint8_t>>{{0x55, 0x0D, 0x04}}));
  EXPECT_TRUE(clients.messages().empty());
}

TEST_F(SourcesTest, VideoIsForwardedUnlessDisabledAndKeepsTheSourceConnected) {
  // With disable_video_stream set, video still marks the source connected but nothing reaches the
  // clients; otherwise the bytes go out unchanged with kFlagVideo.
  for (uint8_t disabled : {0, 1}) {
    SCOPED_TRACE(disabled ? "disabled" : "enabled");
    config.disable_video_stream = disabled;
    clients.clear();
    // Each round starts from a lost video source, so the found transition is seen.
    status.video_connected = 0;
    copy_text(status.video_status, "video disconnected");

    log_lines.take_err();
    receive(sources.video_source(), {0x00, 0x00, 0x00, 0x01, 0x67}, 10000);
    log_lines.take_err();
    EXPECT_EQ(status.video_connected, 1);
    EXPECT_EQ(field_text(status.video_status), "");
    if (disabled) {
      EXPECT_TRUE(clients.messages().empty());
    } else {
      const auto sent = clients.messages();
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].flag, kFlagVideo);
      EXPECT_EQ(sent[0].payload, (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x01, 0x67}));
    }
  }
}

// Sources that opened run receive threads until the program ends, so they and
// what they write to are never freed.
struct LiveSources {
  StatusBlock status{};
  ConfigRecord config{};
  RecordingSink clients;
  Sources sources{status, config, clients, nullptr};
};

TEST(SourcesInit, StartsDisconnectedAndReportsEachOpen) {
  UdpPeer taken;
  ASSERT_TRUE(taken.bound());
  struct Case {
    uint16_t data_port;
    uint16_t video_port;
    int result;
    const char* log;
  };
  // init_sources first marks both sources lost, then opens data and then video. A data port that
  // is already taken returns -1 before video is tried.
  const Case kCases[] = {
      {0, 0, 0,
       "Data lost\nVideo lost\nInit data source... done\nInit video source... done\n"},
      {taken.local_port(), 0, -1, "Data lost\nVideo lost\nInit data source... fail\n"},
      {0, taken.local_port(), -1,
       "Data lost\nVideo lost\nInit data source... done\nInit video source... fail\n"},
  };
  for (const Case& c : kCases) {
    auto* live = new LiveSources;
    live->status.telemetry_connected = 1;
    live->status.video_connected = 1;
    live->config.telemetry_link = 1;
    log_lines.take_err();
    // Every case ends with both sources disconnected and telemetry_link cleared, whether or not
    // the opens succeeded.
    EXPECT_EQ(live->sources.init_sources(c.data_port, "127.0.0.1", c.video_port, "127.0.0.1"), c.result);
    EXPECT_EQ(log_lines.take_err(), c.log);
    EXPECT_EQ(live->status.telemetry_connected, 0);
    EXPECT_EQ(live->status.video_connected, 0);
    EXPECT_EQ(live->config.telemetry_link, 0);
    EXPECT_EQ(field_text(live->status.telemetry_status), "telemetry disconnected");
    EXPECT_EQ(field_text(live->status.video_status), "video disconnected");
    if (c.data_port != 0) delete live;  // nothing opened, so no receive thread uses it
  }
}

}  // namespace
