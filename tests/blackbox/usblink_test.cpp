// usblink on the emulated gadgetfs, with camsim --usb as the camera on the USB
// side and the test as camhub's data port: the camera's reports arrive as
// datagrams, a command sent back reaches the camera through the IN endpoint,
// the video goes to standard output, and the program ends by itself (status
// 2) once the camera stops streaming. Only loopback senders are relayed, and
// an empty datagram ends the program (status 3). With the real camhub behind
// it, the telemetry link comes up in the status block, a mailbox command
// reaches the camera, and the heartbeats arrive every 500 ms.
//
// At its edges: SIGINT ends it with status 1 at any time; a camera that
// enumerates late still streams; a consumer of the video that pauses costs
// neither the telemetry nor the bridge, and one that exits ends the bridge
// (status 3) so that the whole pipeline starts again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "common/shell.h"
#include "tests/support/camhub_fixture.h"
#include "tests/support/program_under_test.h"
#include "tests/support/sandbox.h"
#include "tests/support/udp_peer.h"
#include "wire/camera_wire.h"

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

namespace {

const Bytes kRecordStart = make_camera_packet(0x02, 0x01, 0x40, 0x02, 0x02, Bytes{0x01});
const Bytes kRecordStop = make_camera_packet(0x02, 0x01, 0x40, 0x02, 0x02, Bytes{0x00});

// The times (ms since the stream began) of the heartbeats camsim --heartbeats logged.
std::vector<long> heartbeat_times(const std::string& log) {
  std::vector<long> times;
  std::istringstream lines(log);
  const std::string prefix = "camera: heartbeat at ";
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(prefix)) times.push_back(std::strtol(line.c_str() + prefix.size(), nullptr, 10));
  return times;
}

// A datagram to 127.0.0.1:port from another address of this (sandboxed) machine.
void send_from(const char* address, uint16_t port, const Bytes& datagram) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, address, &from.sin_addr);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from), 0) << address;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  EXPECT_EQ(::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(datagram.size()));
  ::close(fd);
}

// What reads usblink's standard output: a pipe read on a thread of its own,
// which can pause (and leave the pipe to fill) and can exit.
class VideoConsumer {
 public:
  VideoConsumer() {
    EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    reader_ = std::thread([this] { read_loop(); });
  }
  ~VideoConsumer() {
    stopping_.store(true);
    close_write_end();
    reader_.join();
    if (fds_[0] >= 0) ::close(fds_[0]);
  }
  // usblink's standard output; the test's copy is closed once usblink has it.
  int write_end() const { return fds_[1]; }
  void close_write_end() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  void pause(bool paused) { paused_.store(paused); }
  // The consumer exits: the pipe has no reader any more.
  void exit() {
    stopping_.store(true);
    reader_.join();
    ::close(fds_[0]);
    fds_[0] = -1;
    reader_ = std::thread([] {});
  }
  // The bytes read since the last call.
  std::string take() {
    std::lock_guard lock(mutex_);
    std::string taken;
    taken.swap(read_);
    return taken;
  }

 private:
  void read_loop() {
    char buffer[65536];
    while (!stopping_.load()) {
      if (paused_.load()) {
        std::this_thread::sleep_for(10ms);
        continue;
      }
      pollfd ready{fds_[0], POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      const ssize_t length = ::read(fds_[0], buffer, sizeof buffer);
      if (length <= 0) return;
      std::lock_guard lock(mutex_);
      read_.append(buffer, static_cast<size_t>(length));
    }
  }

  int fds_[2] = {-1, -1};
  std::atomic<bool> paused_{false};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::string read_;
  std::thread reader_;
};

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

  hub.send_to(usblink_port, kRecordStart);
  EXPECT_TRUE(camsim.wait_for_output("camera: record start", 2s)) << camsim.standard_output();
  EXPECT_TRUE(camsim.wait_for_error("camera: heartbeats arriving", 2s));

  ASSERT_TRUE(camsim.wait_for_error("camera: stream stopped", 5s));
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_EQ(usblink.wait_exit(5s), 2) << usblink.standard_error();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2500ms);
  EXPECT_THAT(usblink.standard_output(), HasSubstr("QPSIMVID")) << "video payloads on standard output";
}

TEST(Usblink, RelaysOnlyLoopbackSendersAndEndsOnAnEmptyDatagram) {
  ASSERT_TRUE(inside_sandbox()) << "black-box tests run only inside the sandbox (build/bin/sandbox)";
  // A second address on the sandbox's own loopback (its network namespace is
  // private): a sender on the box's network, as far as usblink can tell.
  SystemShell shell;
  ASSERT_EQ(shell.run("ip addr replace 10.99.0.1/32 dev lo"), 0);
  UdpPeer probe;
  send_from("10.99.0.1", probe.local_port(), Bytes{0x42});
  ASSERT_TRUE(probe.receive(2s).has_value()) << "such a datagram reaches a loopback socket";
  UdpPeer hub(5000);
  ASSERT_TRUE(hub.bound());
  ProgramUnderTest camsim(program_path("camsim"), {"--usb", "--no-video"}, "/");
  ASSERT_TRUE(camsim.wait_for_error("camera as USB host", 5s)) << camsim.standard_error();
  ProgramUnderTest usblink(program_path("usblink"), {}, "/");
  uint16_t usblink_port = 0;
  ASSERT_TRUE(hub.receive(8s, &usblink_port).has_value()) << usblink.standard_error() << camsim.standard_error();

  // Datagrams from one socket arrive in order: once the loopback one reached
  // the camera, the foreign one before it would have too.
  send_from("10.99.0.1", usblink_port, kRecordStart);
  hub.send_to(usblink_port, kRecordStop);
  ASSERT_TRUE(camsim.wait_for_output("camera: record stop", 3s)) << camsim.standard_output();
  EXPECT_THAT(camsim.standard_output(), Not(HasSubstr("camera: record start")));

  hub.send_to(usblink_port, Bytes{});
  EXPECT_EQ(usblink.wait_exit(3s), 3) << usblink.standard_error();
}

// SIGINT ends the bridge with status 1 whether it waits for the camera or
// streams, after it closed the gadget.
TEST(Usblink, EndsOnSigintWithStatus1) {
  ASSERT_TRUE(inside_sandbox());
  struct Case {
    const char* name;
    std::vector<std::string> camsim_args;
    const char* ready;  // usblink's line once it is in that state
  };
  const Case cases[] = {
      {"waiting for the camera", {"--usb", "--no-video", "--enumerate-after", "20000"}, "Gadget init done\n"},
      {"streaming", {"--usb"}, "USB connected\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    UdpPeer hub(5000);
    ASSERT_TRUE(hub.bound());
    ProgramUnderTest camsim(program_path("camsim"), test.camsim_args, "/");
    ASSERT_TRUE(camsim.wait_for_error("camera as USB host", 5s)) << camsim.standard_error();
    ProgramUnderTest usblink(program_path("usblink"), {}, "/");
    ASSERT_TRUE(usblink.wait_for_error(test.ready, 5s)) << usblink.standard_error();
    if (std::string(test.ready) == "USB connected\n") {
      ASSERT_TRUE(hub.receive(3s).has_value());
    }

    usblink.signal(SIGINT);
    EXPECT_EQ(usblink.wait_exit(3s), 1) << usblink.standard_error();
    const std::string lines = usblink.standard_error();
    EXPECT_THAT(lines, HasSubstr("Exit gadget\nStop SIGNAL received\n"));
  }
}

// A camera that finishes its enumeration 3.6 s after usblink started (the
// limit for a stream to begin is about 4.5 s, and the first read comes 1 s
// after the endpoints open) is given its whole time from "USB connected".
TEST(Usblink, ACameraThatEnumeratesLateStreams) {
  ASSERT_TRUE(inside_sandbox());
  UdpPeer hub(5000);
  ASSERT_TRUE(hub.bound());
  ProgramUnderTest camsim(program_path("camsim"), {"--usb", "--enumerate-after", "3600", "--stream-seconds", "3"}, "/");
  ASSERT_TRUE(camsim.wait_for_error("camera as USB host", 5s)) << camsim.standard_error();
  ProgramUnderTest usblink(program_path("usblink"), {}, "/");

  ASSERT_TRUE(usblink.wait_for_error("USB connected\n", 8s)) << usblink.standard_error();
  EXPECT_TRUE(hub.receive(4s).has_value()) << usblink.standard_error();
  ASSERT_TRUE(camsim.wait_for_error("camera: stream stopped", 8s)) << usblink.standard_error();
  EXPECT_EQ(usblink.wait_exit(5s), 2) << usblink.standard_error();
  EXPECT_THAT(usblink.standard_output(), HasSubstr("QPSIMVID"));
}

// The consumer of the video pauses for 3 s: the telemetry keeps coming, the
// bridge stays up, and the video goes on when the consumer reads again.
TEST(Usblink, AVideoConsumerThatPausesCostsNoTelemetry) {
  ASSERT_TRUE(inside_sandbox());
  UdpPeer hub(5000);
  ASSERT_TRUE(hub.bound());
  ProgramUnderTest camsim(program_path("camsim"), {"--usb"}, "/");
  ASSERT_TRUE(camsim.wait_for_error("camera as USB host", 5s)) << camsim.standard_error();
  VideoConsumer consumer;
  ProgramUnderTest usblink(program_path("usblink"), {}, "/", consumer.write_end());
  consumer.close_write_end();
  ASSERT_TRUE(usblink.wait_for_error("USB connected\n", 5s)) << usblink.standard_error();
  ASSERT_TRUE(wait_until([&] { return consumer.take().find("QPSIMVID") != std::string::npos; }, 5s));

  consumer.pause(true);
  int datagrams = 0;
  const auto resume = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < resume)
    if (hub.receive(100ms).has_value()) ++datagrams;
  EXPECT_TRUE(usblink.running()) << usblink.standard_error();
  EXPECT_GE(datagrams, 20) << "the camera's reports, 10 a second and more, during the pause";

  consumer.pause(false);
  consumer.take();
  EXPECT_TRUE(wait_until([&] { return consumer.take().find("QPSIMVID") != std::string::npos; }, 5s));
  EXPECT_TRUE(usblink.running()) << usblink.standard_error();
}

// The consumer of the video exits (usblink ignores SIGPIPE, as under the
// service manager): usblink says so and ends with status 3, so that the whole
// pipeline is started again.
TEST(Usblink, EndsWhenTheVideoConsumerExits) {
  ASSERT_TRUE(inside_sandbox());
  // Inherited through exec by the programs this test starts.
  std::signal(SIGPIPE, SIG_IGN);
  UdpPeer hub(5000);
  ASSERT_TRUE(hub.bound());
  ProgramUnderTest camsim(program_path("camsim"), {"--usb"}, "/");
  ASSERT_TRUE(camsim.wait_for_error("camera as USB host", 5s)) << camsim.standard_error();
  VideoConsumer consumer;
  ProgramUnderTest usblink(program_path("usblink"), {}, "/", consumer.write_end());
  consumer.close_write_end();
  ASSERT_TRUE(wait_until([&] { return consumer.take().find("QPSIMVID") != std::string::npos; }, 8s))
      << usblink.standard_error();

  consumer.exit();
  EXPECT_EQ(usblink.wait_exit(3s), 3) << usblink.standard_error();
  const std::string lines = usblink.standard_error();
  const size_t first = lines.find("Video output closed\n");
  ASSERT_NE(first, std::string::npos) << lines;
  EXPECT_EQ(lines.rfind("Video output closed\n"), first) << "said once";
}

class UsblinkWithCamhub : public CamhubTest {};

TEST_F(UsblinkWithCamhub, TelemetryLinkCommandsAndHeartbeats) {
  write_config("hdmi_enabled=1\n");
  start();
  ProgramUnderTest camsim(program_path("camsim"), {"--usb", "--no-video", "--heartbeats"}, "/");
  ASSERT_TRUE(camsim.wait_for_error("camera as USB host", 5s)) << camsim.standard_error();
  ProgramUnderTest usblink(program_path("usblink"), {}, "/");

  // Byte 363 of the status block: the telemetry link is up.
  const auto* block = reinterpret_cast<uint8_t*>(&status());
  EXPECT_TRUE(wait_until([&] { return std::atomic_ref(block[363]).load(std::memory_order_relaxed) == 1; }, 8s))
      << camhub_->standard_error() << usblink.standard_error();
  EXPECT_TRUE(camhub_->wait_for_error("Data found\n", 1s));

  write_mailbox(R"({"cmd":"record","param":"start"})");
  EXPECT_TRUE(camsim.wait_for_output("camera: record start", 3s)) << camhub_->standard_error();

  ASSERT_TRUE(wait_until([&] { return heartbeat_times(camsim.standard_error()).size() >= 7; }, 8s))
      << camsim.standard_error();
  const std::vector<long> times = heartbeat_times(camsim.standard_error());
  for (size_t i = 1; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], 300) << "heartbeat " << i;
    EXPECT_LE(times[i] - times[i - 1], 800) << "heartbeat " << i;
  }
  const double mean = double(times.back() - times.front()) / double(times.size() - 1);
  EXPECT_NEAR(mean, 500, 60);
}

}  // namespace
