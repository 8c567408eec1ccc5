#include "usblink/gadget_bridge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/gadget_host.h"
#include "tests/support/log_capture.h"
#include "usblink/data_buffer.h"
#include "wire/usb_stream.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr const char* kFolder = "/dev/gadget";
const std::vector<std::string> kFiles = {"fe980000.usb", "ep1in", "ep2out", "ep6in"};
constexpr uint8_t kOutOfDevice = 0x00, kIntoHost = 0x80, kGetDescriptor = 6, kSetConfiguration = 9;
constexpr uint16_t kDeviceDescriptor = 0x0100;

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

size_t count_of(const std::string& text, const std::string& line) {
  size_t count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

template <class Condition>
bool eventually(Condition condition) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    usleep(1000);
  }
  return true;
}

// The bridge on an in-process host, its read thread starting to read at once.
struct GadgetBridgeTest : testing::Test {
  LogCapture log;
  GadgetHost host{kFolder, kFiles};
  DataBuffer data_buffer;
  std::mutex video_mutex;
  std::vector<Bytes> video_writes;
  StreamDemux demux{[this](const uint8_t* bytes, size_t length) { data_buffer.append(bytes, length); },
                    [this](const uint8_t* bytes, size_t length) {
                      std::lock_guard lock(video_mutex);
                      video_writes.emplace_back(bytes, bytes + length);
                    }};
  int watchdog_fired = 0;
  Watchdog watchdog{[] { return false; }, [this] { ++watchdog_fired; }};
  // The bridge's short waits: the read thread's for ep0, the main thread's for
  // IN writes.
  std::atomic<int> short_waits{0};
  GadgetBridge bridge{host, kFolder, demux, watchdog,
                      [this](uint32_t milliseconds) {
                        ++short_waits;
                        usleep(milliseconds * 1000);
                      },
                      0};

  void SetUp() override { ASSERT_EQ(bridge.gadget_init(0x18D1, 0x2D00), 0); }
  void TearDown() override { bridge.gadget_shutdown(); }

  void configure() {
    host.connect(3);  // high speed: 512-byte reads
    host.setup(kOutOfDevice, kSetConfiguration, 2, 0, 0);
  }
  // One poll step, which must come back: a step that hangs ends the test
  // program, since nothing can end the thread stuck in it.
  int step() {
    auto result = std::async(std::launch::async, [this] { return bridge.poll_step(); });
    if (result.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the poll step hangs\n" << log.err();
      std::_Exit(1);
    }
    return result.get();
  }
  void wait_for(const std::string& line) {
    ASSERT_TRUE(eventually([&] { return log.err().find(line) != std::string::npos; })) << log.err();
  }
};

TEST_F(GadgetBridgeTest, StreamsFromEnumerationToTheFailedRead) {
  const Bytes telemetry = {0x55, 0x0E, 0x04, 0x66};
  const Bytes video = {1, 2, 3, 4, 5};
  Bytes stream = make_usb_data_packet(telemetry);
  for (const Bytes& packet : {make_usb_video_packet(video), make_usb_data_packet(telemetry)})
    stream.insert(stream.end(), packet.begin(), packet.end());
  host.queue_endpoint_data("ep2out", stream);
  host.end_endpoint_data("ep2out");

  configure();
  EXPECT_EQ(step(), 1);
  // The queued bytes, then a read of 0 bytes: the stream ends.
  wait_for("read failed\n");
  EXPECT_FALSE(bridge.usb_active());
  EXPECT_EQ(step(), 0);
  bridge.gadget_shutdown();

  EXPECT_EQ(sorted_lines(log.err()),
            sorted_lines("Gadget init 0x18D1:0x2D00\nUSB device opened\nGadget init done\nUSB connected\n"
                         "USB read thread started\nread failed\npoll error or break!\nExit gadget\n"));
  // The last data packet ends at the last byte read: it waits for more.
  EXPECT_EQ(video_writes, std::vector<Bytes>{video});
  Bytes datagram(DataBuffer::kSize);
  datagram.resize(data_buffer.take(datagram.data()));
  EXPECT_EQ(datagram, telemetry);
  EXPECT_TRUE(host.open_files().empty());
}

TEST_F(GadgetBridgeTest, ReportsUnconfigureAndDisconnect) {
  configure();
  host.setup(kOutOfDevice, kSetConfiguration, 0, 0, 0);
  host.disconnect();
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(bridge.write_in(Bytes{1}.data(), 1), -1);  // no stream: dropped
  bridge.gadget_shutdown();

  EXPECT_EQ(sorted_lines(log.err()),
            sorted_lines("Gadget init 0x18D1:0x2D00\nUSB device opened\nGadget init done\nUSB connected\n"
                         "USB read thread started\nUSB endpoint OUT disabled\nUSB endpoint IN disabled\n"
                         "USB disconnected\nExit gadget\n"));
}

TEST(GadgetBridge, FailsWithoutAController) {
  LogCapture log;
  GadgetHost empty{kFolder, {"ep1in", "ep2out"}};
  DataBuffer data_buffer;
  StreamDemux demux{[](const uint8_t*, size_t) {}, [](const uint8_t*, size_t) {}};
  Watchdog watchdog{[] { return false; }, [] {}};
  GadgetBridge no_gadget{empty, kFolder, demux, watchdog, [](uint32_t) {}};
  EXPECT_EQ(no_gadget.gadget_init(0x18D1, 0x2D00), -1);
  EXPECT_EQ(log.err(), "Gadget init 0x18D1:0x2D00\nCouldn't open USB device\n");
}

// Commands and heartbeats reach the camera only once its stream flows; before
// that the IN endpoint is open but every write is dropped.
TEST_F(GadgetBridgeTest, NoInWritesBeforeTheStreamFlows) {
  configure();
  EXPECT_EQ(step(), 1);
  host.wait_for_waiting_read("ep2out");
  const Bytes command = {0x55, 0x0E, 0x04, 0x66};
  EXPECT_EQ(bridge.write_in(command.data(), command.size()), -1);
  EXPECT_TRUE(host.delivered_to("ep6in").empty());

  host.queue_endpoint_data("ep2out", make_usb_data_packet(command));
  ASSERT_TRUE(eventually([&] { return bridge.usb_active(); }));
  EXPECT_EQ(bridge.write_in(command.data(), command.size()), 4);
  EXPECT_EQ(host.delivered_to("ep6in"), std::vector<Bytes>{command});
}

// While the main thread handles ep0 (here it writes a descriptor, which the
// host holds up), the read thread does not read the OUT endpoint, though its
// bytes are there.
TEST_F(GadgetBridgeTest, NoOutReadWhileEp0IsHandled) {
  host.ep0_answer_hold_ms = 300;
  host.queue_endpoint_data("ep2out", make_usb_video_packet(Bytes{1, 2, 3}));
  configure();
  host.setup(kIntoHost, kGetDescriptor, kDeviceDescriptor, 0, 18);
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(host.reads_during_ep0_answers(), 0);
  EXPECT_TRUE(eventually([&] { return bridge.usb_active(); })) << "it reads once ep0 is free";
}

// One batch of ep0 events (five, as many as one read takes): the camera
// selects the configuration, the read thread comes to wait for ep0 (which the
// main thread holds while it answers a request), the camera goes away, comes
// back and selects the configuration again. The main thread stops the waiting
// reader and starts a new one, and the step comes back.
TEST_F(GadgetBridgeTest, DisconnectAndReconfigureInOneBatchNeverHang) {
  // The answer is held until the read thread waits for ep0.
  host.ep0_answer_hold_ms = 10000;
  host.ep0_answer_release = [this] { return short_waits.load() > 0; };
  host.setup(kOutOfDevice, kSetConfiguration, 2, 0, 0);
  host.setup(kIntoHost, kGetDescriptor, kDeviceDescriptor, 0, 18);
  host.disconnect();
  configure();
  EXPECT_EQ(step(), 1);

  host.queue_endpoint_data("ep2out", make_usb_video_packet(Bytes{1, 2, 3}));
  EXPECT_TRUE(eventually([&] { return bridge.usb_active(); })) << "the new reader reads";
  const std::string lines = log.err();
  EXPECT_EQ(count_of(lines, "USB read thread started\n"), 2u) << lines;
  EXPECT_EQ(count_of(lines, "USB connected\n"), 2u) << lines;
  EXPECT_EQ(count_of(lines, "USB disconnected\n"), 1u) << lines;
  EXPECT_EQ(lines.find("read failed"), std::string::npos) << lines;
  EXPECT_EQ(host.busy_opens(), 0);
}

// The configuration selected again while the reader waits inside its read:
// the reader is stopped and joined before its file closes, so the file opens
// again (gadgetfs refuses a file that a read still holds), and one reader at
// a time reads the new one.
TEST_F(GadgetBridgeTest, ReselectedConfigurationGetsAFreshReader) {
  configure();
  EXPECT_EQ(step(), 1);
  host.wait_for_waiting_read("ep2out");
  host.setup(kOutOfDevice, kSetConfiguration, 2, 0, 0);
  EXPECT_EQ(step(), 1);

  EXPECT_EQ(host.busy_opens(), 0);
  EXPECT_EQ(host.open_files(), (std::vector<std::string>{"fe980000.usb", "ep6in", "ep2out"}));
  const Bytes video = {7, 8, 9};
  Bytes stream = make_usb_video_packet(video);
  stream.push_back(0x55);  // the packet is complete once a byte follows it
  host.queue_endpoint_data("ep2out", stream);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(video_mutex);
    return !video_writes.empty();
  }));
  EXPECT_TRUE(bridge.usb_active());
  EXPECT_EQ(host.most_reads_at_once(), 1);
  EXPECT_EQ(count_of(log.err(), "USB connected\n"), 2u);
  EXPECT_EQ(log.err().find("read failed"), std::string::npos);
}

// A camera that enumerates late (here after nine of the ten waiting ticks) is
// given the whole waiting time again from "USB connected".
TEST_F(GadgetBridgeTest, ALateCameraGetsTheWholeWaitingTime) {
  uint32_t now = 0;
  for (int tick = 0; tick < Watchdog::kWaitingLimit - 1; ++tick) watchdog.tick(now += 500);
  configure();
  EXPECT_EQ(step(), 1);
  wait_for("USB connected\n");
  for (int tick = 0; tick < Watchdog::kWaitingLimit - 1; ++tick) watchdog.tick(now += 500);
  EXPECT_EQ(watchdog_fired, 0);
  watchdog.tick(now += 500);
  EXPECT_EQ(watchdog_fired, 1);
}

}  // namespace
