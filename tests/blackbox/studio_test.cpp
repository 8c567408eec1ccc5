// studio as live-production tools meet it, inside the sandbox with camhub and
// camsim playing its H.264 clip: real players (ffmpeg) pull the RTSP stream,
// a VISCA over IP client written here from the protocol drives the gimbal and
// its presets, and a local RTMP server (ffmpeg -listen) takes the live stream.
// Decoded pictures are compared with the clip's own: the same pictures in
// order prove that the video is passed on, not re-encoded, and that it plays.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "common/shared_field.h"
#include "tests/support/camhub_fixture.h"
#include "wire/client_wire.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kRtspUrl = "rtsp://127.0.0.1:8554/live";
// studio's UDP ports as controllers and the web viewer know them, written out
// like camhub's in the fixture, so that a wrong constant fails the test.
constexpr uint16_t kViscaPort = 52381;
constexpr uint16_t kStudioControlPort = 8555;
constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr int kClipKeyFrameInterval = 30;  // tools/CMakeLists.txt: -g 30

// The MD5 of each decoded picture, in order, from ffmpeg's framemd5 output.
std::vector<std::string> picture_hashes(const std::string& framemd5) {
  std::vector<std::string> hashes;
  std::istringstream lines(framemd5);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    hashes.push_back(line.substr(line.rfind(',') + 1));
    while (!hashes.back().empty() && hashes.back().front() == ' ') hashes.back().erase(0, 1);
  }
  return hashes;
}

std::vector<std::string> ffmpeg_pictures(const std::vector<std::string>& input_args, int frames,
                                         std::chrono::seconds limit, int* exit_status = nullptr) {
  std::vector<std::string> args{"-hide_banner", "-loglevel", "error"};
  args.insert(args.end(), input_args.begin(), input_args.end());
  // passthrough: every decoded picture once, none dropped or repeated to
  // even out the arrival-time stamps.
  args.insert(args.end(), {"-fps_mode", "passthrough", "-frames:v", std::to_string(frames), "-f", "framemd5", "-"});
  ProgramUnderTest ffmpeg(kFfmpeg, args, "/run");
  const int status = ffmpeg.wait_exit(limit);
  if (exit_status != nullptr) *exit_status = status;
  if (status != 0) ADD_FAILURE() << "ffmpeg " << input_args.back() << ": " << ffmpeg.standard_error();
  return picture_hashes(ffmpeg.standard_output());
}

// The VISCA over IP header: payload type and length (16 bits each) and the
// sequence number (32 bits), big-endian, then the VISCA message.
Bytes visca_command(uint32_t sequence, const Bytes& message, uint16_t type = 0x0100) {
  Bytes datagram(8 + message.size());
  const uint32_t words[] = {static_cast<uint32_t>(type) << 16 | static_cast<uint32_t>(message.size()), sequence};
  for (int i = 0; i < 8; ++i) datagram[i] = static_cast<uint8_t>(words[i / 4] >> (24 - 8 * (i % 4)));
  std::copy(message.begin(), message.end(), datagram.begin() + 8);
  return datagram;
}

const Bytes kAck{0x90, 0x41, 0xFF}, kCompletion{0x90, 0x51, 0xFF};

class StudioTest : public CamhubTest {
 protected:
  void SetUp() override {
    CamhubTest::SetUp();
    std::filesystem::remove("/boot/quelvarin-studio.conf");
    start();
    camsim_ = std::make_unique<ProgramUnderTest>(program_path("camsim"), std::vector<std::string>{"--clip", QP_TEST_CLIP},
                                                 kCamhubWorkDir);
    studio_ = std::make_unique<ProgramUnderTest>(program_path("studio"), std::vector<std::string>{}, kCamhubWorkDir);
    ASSERT_TRUE(studio_->wait_for_error("studio: rtsp://", 5s)) << studio_->standard_error();
    ASSERT_TRUE(camhub_->wait_for_error("Video found\n", 5s)) << camhub_->standard_error();
  }

  void TearDown() override {
    studio_.reset();
    camsim_.reset();
    CamhubTest::TearDown();
  }

  // The clip decoded by ffmpeg from the file: picture hash -> picture number.
  static std::map<std::string, int> clip_pictures() {
    std::map<std::string, int> numbers;
    const auto hashes = ffmpeg_pictures({"-i", QP_TEST_CLIP}, 1000, 30s);
    for (size_t i = 0; i < hashes.size(); ++i) numbers.emplace(hashes[i], static_cast<int>(i));
    return numbers;
  }

  // Each received picture must be one of the clip's, in the clip's order
  // (looping), starting at a key frame.
  static void expect_clip_in_order(const std::vector<std::string>& received, size_t at_least) {
    const auto clip = clip_pictures();
    ASSERT_GT(clip.size(), 100u);
    ASSERT_GE(received.size(), at_least);
    std::vector<int> numbers;
    for (const auto& hash : received) {
      const auto found = clip.find(hash);
      ASSERT_NE(found, clip.end()) << "picture " << numbers.size() << " is not one of the clip's: re-encoded or damaged";
      numbers.push_back(found->second);
    }
    EXPECT_EQ(numbers.front() % kClipKeyFrameInterval, 0) << "the first picture is a key frame";
    for (size_t i = 1; i < numbers.size(); ++i) {
      EXPECT_EQ(numbers[i], (numbers[i - 1] + 1) % static_cast<int>(clip.size())) << "picture " << i;
    }
  }

  std::vector<Bytes> visca(const Bytes& datagram, size_t replies, std::chrono::milliseconds limit = 2s) {
    controller_.send_to(kViscaPort, datagram);
    std::vector<Bytes> received;
    while (received.size() < replies) {
      const auto reply = controller_.receive(limit);
      if (!reply) break;
      received.emplace_back(reply->begin() + 8, reply->end());  // past the header
    }
    return received;
  }

  // Drives the gimbal with the VISCA drive command, then stops it.
  void drive(uint8_t pan_direction, uint8_t tilt_direction, std::chrono::milliseconds how_long) {
    EXPECT_EQ(visca(visca_command(++sequence_, {0x81, 0x01, 0x06, 0x01, 0x18, 0x17, pan_direction, tilt_direction, 0xFF}), 2),
              (std::vector<Bytes>{kAck, kCompletion}));
    std::this_thread::sleep_for(how_long);
    EXPECT_EQ(visca(visca_command(++sequence_, {0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x03, 0x03, 0xFF}), 2),
              (std::vector<Bytes>{kAck, kCompletion}));
  }

  // The gimbal's angles (heading, tilt) in camsim's reports as camhub relays
  // them to a viewer of its own, once they have settled.
  std::pair<int, int> settled_angles() {
    std::pair<int, int> last{1000, 1000};
    int same = 0;
    const auto end = std::chrono::steady_clock::now() + 5s;
    viewer_.send_to(kClientPort, make_hello());
    while (same < 5 && std::chrono::steady_clock::now() < end) {
      const auto datagram = viewer_.receive(200ms);
      if (!datagram) continue;
      const auto frame = decode_client_frame(*datagram);
      if (!frame) continue;
      if (const auto* angles = std::get_if<AnglesMessage>(&frame->message)) {
        const std::pair<int, int> now{angles->c, angles->a};
        same = now == last ? same + 1 : 0;
        last = now;
      }
    }
    return last;
  }

  std::string control(const std::string& command) {
    control_.send_to(kStudioControlPort, Bytes(command.begin(), command.end()));
    const auto answer = control_.receive(2s);
    return answer ? std::string(answer->begin(), answer->end()) : "";
  }

  std::unique_ptr<ProgramUnderTest> camsim_;
  std::unique_ptr<ProgramUnderTest> studio_;
  UdpPeer controller_;
  UdpPeer viewer_;
  UdpPeer control_;
  uint32_t sequence_ = 0;
};

TEST_F(StudioTest, PlayersGetTheCamerasPicturesInOrderAndCamhubSeesOneClient) {
  int early_status = -1;
  std::vector<std::string> early;
  std::thread early_player([&] { early = ffmpeg_pictures({"-rtsp_transport", "tcp", "-i", kRtspUrl}, 90, 30s, &early_status); });
  std::this_thread::sleep_for(1500ms);
  // A player that joins a running stream starts at the next key frame.
  const auto joined = std::chrono::steady_clock::now();
  const auto late = ffmpeg_pictures({"-rtsp_transport", "udp", "-i", kRtspUrl}, 1, 30s);
  const auto first_picture_after = std::chrono::steady_clock::now() - joined;
  early_player.join();

  expect_clip_in_order(early, 90);
  expect_clip_in_order(late, 1);
  EXPECT_LT(first_picture_after, 3s) << "one key-frame interval (1 s), the RTSP set-up and a busy machine";
  EXPECT_EQ(load_field(status().client_count), 1) << "two players, one client of camhub";
}

TEST_F(StudioTest, ViscaDrivesTheGimbalAndAnswersAsACamera) {
  drive(0x01, 0x03, 300ms);  // left
  EXPECT_TRUE(camsim_->wait_for_output("camera: gimbal speed pan=-1.000 tilt=0.000", 2s)) << camsim_->standard_output();
  EXPECT_TRUE(camsim_->wait_for_output("camera: gimbal speed pan=0.000 tilt=0.000", 2s)) << camsim_->standard_output();

  // Bare VISCA, as some controllers send it, is answered bare.
  controller_.send_to(kViscaPort, {0x81, 0x09, 0x04, 0x00, 0xFF});
  EXPECT_EQ(controller_.receive(2s), (Bytes{0x90, 0x50, 0x02, 0xFF})) << "power is on";
  controller_.send_to(kViscaPort, {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF});  // zoom tele: no zoom here
  EXPECT_EQ(controller_.receive(2s), (Bytes{0x90, 0x61, 0x41, 0xFF}));
  controller_.send_to(kViscaPort, {0x81, 0x01, 0x06, 0x01, 0x05, 0xFF});
  EXPECT_EQ(controller_.receive(2s), (Bytes{0x90, 0x60, 0x02, 0xFF}));

  // A controller that goes silent mid-move: the gimbal stops after about 1 s.
  EXPECT_EQ(visca(visca_command(++sequence_, {0x81, 0x01, 0x06, 0x01, 0x0C, 0x17, 0x02, 0x03, 0xFF}), 2),
            (std::vector<Bytes>{kAck, kCompletion}));
  EXPECT_TRUE(camsim_->wait_for_output("camera: gimbal speed pan=0.500 tilt=0.000", 2s)) << camsim_->standard_output();
  EXPECT_TRUE(studio_->wait_for_error("PTZ controller silent, gimbal stopped", 3s));

  // Home faces the gimbal forward again.
  EXPECT_EQ(visca(visca_command(++sequence_, {0x81, 0x01, 0x06, 0x04, 0xFF}), 2), (std::vector<Bytes>{kAck, kCompletion}));
  EXPECT_TRUE(camsim_->wait_for_output("camera: gimbal centre", 2s)) << camsim_->standard_output();
  const auto home = settled_angles();
  EXPECT_LE(std::abs(home.first), 1);
  EXPECT_LE(std::abs(home.second), 1);

  // The position inquiry answers from the attitude reports: tenths of a degree.
  drive(0x01, 0x01, 500ms);  // left and up
  const auto angles = settled_angles();
  const auto reply = visca(visca_command(++sequence_, {0x81, 0x09, 0x06, 0x12, 0xFF}, 0x0110), 1);
  ASSERT_EQ(reply.size(), 1u);
  ASSERT_EQ(reply[0].size(), 11u);
  const auto nibbles = [&](int at) {
    return static_cast<int16_t>(reply[0][at] << 12 | reply[0][at + 1] << 8 | reply[0][at + 2] << 4 | reply[0][at + 3]);
  };
  EXPECT_EQ(nibbles(2), angles.first * 10);
  EXPECT_EQ(nibbles(6), angles.second * 10);
  EXPECT_LT(angles.first, -10);
  EXPECT_GT(angles.second, 10);
}

TEST_F(StudioTest, APresetRecalledFromElsewhereEndsWithinTwoDegrees) {
  drive(0x01, 0x01, 700ms);  // left and up: about 60 degrees each way
  const auto preset = settled_angles();
  EXPECT_EQ(visca(visca_command(++sequence_, {0x81, 0x01, 0x04, 0x3F, 0x01, 0x05, 0xFF}), 2),
            (std::vector<Bytes>{kAck, kCompletion}));
  drive(0x02, 0x02, 1200ms);  // right and down, well past the start
  const auto elsewhere = settled_angles();
  ASSERT_GT(std::abs(elsewhere.first - preset.first), 45);

  EXPECT_EQ(visca(visca_command(++sequence_, {0x81, 0x01, 0x04, 0x3F, 0x02, 0x05, 0xFF}), 1), std::vector<Bytes>{kAck});
  EXPECT_EQ(visca({}, 1, 15s), std::vector<Bytes>{kCompletion}) << studio_->standard_error();
  const auto recalled = settled_angles();
  EXPECT_LE(std::abs(recalled.first - preset.first), 2) << recalled.first << " for " << preset.first;
  EXPECT_LE(std::abs(recalled.second - preset.second), 2) << recalled.second << " for " << preset.second;

  // Kept in studio's own settings file on /boot, and shown to the web viewer.
  std::ifstream file("/boot/quelvarin-studio.conf");
  const std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(saved.find("preset_5="), std::string::npos) << saved;
  EXPECT_NE(control("status").find(R"("presets":[5],"recall":"reached")"), std::string::npos) << control("status");
}

TEST_F(StudioTest, StreamsToAnRtmpServerAndRetriesWhenItIsAway) {
  EXPECT_NE(control("stream url rtmp://127.0.0.1:19350/live/test-key").find(R"("target":"rtmp://127.0.0.1:19350/live/***")"),
            std::string::npos);
  EXPECT_NE(control("stream start").find(R"("state":"connecting")"), std::string::npos);
  ASSERT_TRUE(studio_->wait_for_error("studio: live stream: ", 5s)) << "nothing listens yet";
  EXPECT_NE(control("status").find(R"("state":"reconnecting")"), std::string::npos) << control("status");

  std::vector<std::string> pictures;
  std::thread server([&] { pictures = ffmpeg_pictures({"-listen", "1", "-i", "rtmp://127.0.0.1:19350/live/test-key"}, 60, 60s); });
  server.join();
  expect_clip_in_order(pictures, 60);
  EXPECT_TRUE(studio_->wait_for_error("studio: live stream on air", 1s)) << studio_->standard_error();
  EXPECT_NE(control("stream stop").find(R"("state":"off")"), std::string::npos);
}

}  // namespace
