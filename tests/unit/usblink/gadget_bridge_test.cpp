#include "usblink/gadget_bridge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/gadget_host.h"
#include "tests/support/log_capture.h"
#include "usblink/data_buffer.h"
#include "wire/usb_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kFolder = "/dev/gadget";
const std::vector<std::string> kFiles = {"fe980000.usb", "ep1in", "ep2out", "ep6in"};
constexpr uint8_t kOutOfDevice = 0x00, kSetConfiguration = 9;

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The bridge on an in-process host. The host is not made for two threads, so
// the read thread's first pause holds it back until the test has finished its
// ep0 work (or a cancellation ends the pause).
struct GadgetBridgeTest : testing::Test {
  LogCapture log;
  GadgetHost host{kFolder, kFiles};
  DataBuffer data_buffer;
  std::vector<Bytes> video_writes;
  StreamDemux demux{[this](const uint8_t* bytes, size_t length) { data_buffer.append(bytes, length); },
                    [this](const uint8_t* bytes, size_t length) { video_writes.emplace_back(bytes, bytes + length); }};
  Watchdog watchdog{[] { return false; }, [] {}};
  std::atomic<bool> reader_may_go{false};
  std::vector<uint32_t> reader_pauses;
  GadgetBridge bridge{host, kFolder, demux, watchdog, [this](uint32_t milliseconds) {
                        if (milliseconds == 1000) {
                          reader_pauses.push_back(milliseconds);
                          while (!reader_may_go.load()) usleep(1000);  // a cancellation point
                        } else {
                          usleep(milliseconds * 1000);  // the waits for the other thread
                        }
                      }};

  void configure() {
    host.connect(3);  // high speed: 512-byte reads
    host.setup(kOutOfDevice, kSetConfiguration, 2, 0, 0);
  }
  void wait_for(const std::string& line) {
    while (log.err().find(line) == std::string::npos) usleep(1000);
  }
};

TEST_F(GadgetBridgeTest, StreamsFromEnumerationToTheFailedRead) {
  const Bytes telemetry = {0x55, 0x0E, 0x04, 0x66};
  const Bytes video = {1, 2, 3, 4, 5};
  Bytes stream = make_usb_data_packet(telemetry);
  for (const Bytes& packet : {make_usb_video_packet(video), make_usb_data_packet(telemetry)})
    stream.insert(stream.end(), packet.begin(), packet.end());
  host.queue_endpoint_data("ep2out", stream);

  ASSERT_EQ(bridge.gadget_init(0x18D1, 0x2D00), 0);
  configure();
  EXPECT_EQ(bridge.poll_step(), 1);
  reader_may_go.store(true);
  // The queued bytes, then a read of 0 bytes: the stream ends.
  wait_for("read failed\n");
  EXPECT_FALSE(bridge.usb_active());
  EXPECT_EQ(bridge.poll_step(), 0);
  bridge.gadget_shutdown();

  EXPECT_EQ(sorted_lines(log.err()),
            sorted_lines("Gadget init 0x18D1:0x2D00\nUSB device opened\nGadget init done\nUSB connected\n"
                         "USB read thread started\nread failed\npoll error or break!\nExit gadget\n"));
  EXPECT_EQ(reader_pauses, std::vector<uint32_t>{1000});
  // The last data packet ends at the last byte read: it waits for more.
  EXPECT_EQ(video_writes, std::vector<Bytes>{video});
  Bytes datagram(DataBuffer::kSize);
  datagram.resize(data_buffer.take(datagram.data()));
  EXPECT_EQ(datagram, telemetry);
  EXPECT_TRUE(host.open_files().empty());
}

TEST_F(GadgetBridgeTest, ReportsUnconfigureAndDisconnect) {
  ASSERT_EQ(bridge.gadget_init(0x18D1, 0x2D00), 0);
  configure();
  host.setup(kOutOfDevice, kSetConfiguration, 0, 0, 0);
  host.disconnect();
  EXPECT_EQ(bridge.poll_step(), 1);
  EXPECT_EQ(bridge.write_in(Bytes{1}.data(), 1), -1);  // no stream: dropped
  bridge.gadget_shutdown();

  EXPECT_EQ(sorted_lines(log.err()),
            sorted_lines("Gadget init 0x18D1:0x2D00\nUSB device opened\nGadget init done\nUSB connected\n"
                         "USB read thread started\nUSB endpoint OUT disabled\nUSB endpoint IN disabled\n"
                         "USB disconnected\nExit gadget\n"));
  EXPECT_EQ(log.err().find("read failed"), std::string::npos);
}

TEST_F(GadgetBridgeTest, FailsWithoutAController) {
  GadgetHost empty{kFolder, {"ep1in", "ep2out"}};
  GadgetBridge no_gadget{empty, kFolder, demux, watchdog, [](uint32_t) {}};
  EXPECT_EQ(no_gadget.gadget_init(0x18D1, 0x2D00), -1);
  EXPECT_EQ(log.err(), "Gadget init 0x18D1:0x2D00\nCouldn't open USB device\n");
}

}  // namespace
