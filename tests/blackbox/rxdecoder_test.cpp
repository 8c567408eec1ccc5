// rxdecoder run for real inside the sandbox: its command line, its start-up
// lines, SBus bytes on the pseudo-terminal bound onto /dev/ttyAMA0 and PWM
// edges on the simulated GPIO socket reaching the status block, and its end.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/camhub_fixture.h"
#include "tests/support/program_under_test.h"
#include "tests/support/sandbox.h"
#include "tools/sandbox_uart.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kGpioSocket = "/run/rxdecoder/gpio";

// Status block offsets.
constexpr size_t kRcStatusLine = 1048;
constexpr size_t kChannelValues = 1178;

const std::string kUsage =
    "Quelvarin RC input\n"
    "Usage:\n"
    "--mode1 pwm|ppm - RC1 type, PWM or PPM\n"
    "--mode2 ppm|sbus - RC2 type, PPM or SBus\n"
    "-e - use exponential for Pan/Tilt\n"
    "-h - show this help\n";

// A published SBus frame: channels 1100, 995, 201, 1050, 1491, 1811, 992, 992,
// the other eight 0, no flags, end byte 0x00.
std::vector<uint8_t> sample_sbus_frame() {
  return {0x0F, 0x4C, 0x1C, 0x5F, 0x32, 0x34, 0x38, 0xDD, 0x89, 0x83, 0x0F, 0x7C, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}

std::string read_status_block() {
  std::ifstream in("/dev/shm/hud_mem", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Channel values from the status block, first..first+count.
std::vector<uint16_t> channel_values(size_t first, size_t count) {
  const std::string block = read_status_block();
  std::vector<uint16_t> values;
  for (size_t i = first; i < first + count; ++i) {
    const size_t at = kChannelValues + 2 * i;
    if (block.size() < at + 2) return {};
    values.push_back(static_cast<uint16_t>(static_cast<uint8_t>(block[at]) | static_cast<uint8_t>(block[at + 1]) << 8));
  }
  return values;
}

void send_edges(const std::string& lines) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, kGpioSocket, sizeof address.sun_path - 1);
  sendto(fd, lines.data(), lines.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
  close(fd);
}

// One PWM frame on RC1's eight pins: each pin high for its width, from tick on.
std::string pwm_frame(const std::array<uint16_t, 8>& widths, uint32_t tick) {
  constexpr unsigned kPins[] = {17, 27, 22, 23, 18, 24, 4, 25};
  std::string lines;
  for (size_t i = 0; i < 8; ++i) {
    lines += std::to_string(kPins[i]) + " 1 " + std::to_string(tick) + "\n";
    lines += std::to_string(kPins[i]) + " 0 " + std::to_string(tick + widths[i]) + "\n";
  }
  return lines;
}

// Sends PWM frames every 20 ms until the status block shows the widths.
bool pwm_reaches_status_block(const std::array<uint16_t, 8>& widths) {
  uint32_t tick = 1000000;
  return wait_until(
      [&] {
        send_edges(pwm_frame(widths, tick));
        tick += 20000;
        std::this_thread::sleep_for(20ms);
        return channel_values(0, 8) == std::vector<uint16_t>(widths.begin(), widths.end());
      },
      3s);
}

class RxdecoderTest : public CamhubTest {
 protected:
  void SetUp() override {
    CamhubTest::SetUp();
    std::filesystem::remove("/boot/rxdecoder.cal");
  }

  void start_rxdecoder(const std::vector<std::string>& args) {
    rxdecoder_ = std::make_unique<ProgramUnderTest>(program_path("rxdecoder"), args, "/run");
  }

  std::unique_ptr<ProgramUnderTest> rxdecoder_;
};

TEST_F(RxdecoderTest, HelpPrintsTheUsageAndEndsWithStatusOne) {
  start_rxdecoder({"-h"});
  EXPECT_EQ(rxdecoder_->wait_exit(5s), 1);
  EXPECT_EQ(rxdecoder_->standard_error(), kUsage);
}

TEST_F(RxdecoderTest, StartUpLinesFollowTheModes) {
  SandboxUart uart;
  ASSERT_EQ(uart.open(), 0);
  struct Case {
    std::vector<std::string> args;
    std::string lines;
  };
  const Case cases[] = {
      // SBus alone leaves the GPIO alone.
      {{"--mode2", "sbus"},
       "Loading calibration data...\nCalibration data loading error\nRC2 mode: SBus\n"},
      {{"--mode1", "pwm", "-e"},
       "Exponential enabled\nInit GPIO subsystem\nGPIO subsystem init success\nLoading calibration data...\n"
       "Calibration data loading error\nRC1 mode: PWM\nInit GPIO17\nInit GPIO27\nInit GPIO22\nInit GPIO23\n"
       "Init GPIO18\nInit GPIO24\nInit GPIO4\nInit GPIO25\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove("/run/pigpio.pid");
    start_rxdecoder(c.args);
    ASSERT_TRUE(rxdecoder_->wait_for_error(c.lines, 5s)) << rxdecoder_->standard_error();
    std::this_thread::sleep_for(300ms);  // nothing more without a receiver
    EXPECT_EQ(rxdecoder_->standard_error(), c.lines);
    EXPECT_TRUE(rxdecoder_->running());
    EXPECT_TRUE(std::filesystem::exists("/var/run/pigpio.pid"));
    rxdecoder_.reset();
  }
}

TEST_F(RxdecoderTest, SbusBytesOnTheUartReachTheChannelValues) {
  SandboxUart uart;
  ASSERT_EQ(uart.open(), 0);
  start_rxdecoder({"--mode2", "sbus"});
  ASSERT_TRUE(rxdecoder_->wait_for_error("RC2 mode: SBus\n", 5s)) << rxdecoder_->standard_error();
  // Junk before the first start byte is skipped. The first frame after start
  // is followed by a loss; frames are passed on again after the next check.
  const std::vector<uint8_t> junk = {0x55, 0xAA, 0x00};
  uart.write(junk);
  const std::vector<uint8_t> frame = sample_sbus_frame();
  const std::vector<uint16_t> expected = {1100, 995, 201, 1050, 1491, 1811, 992, 992, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(wait_until(
      [&] {
        uart.write(frame);
        std::this_thread::sleep_for(10ms);
        return channel_values(16, 16) == expected;
      },
      3s))
      << rxdecoder_->standard_error();
  EXPECT_EQ(channel_values(0, 16), std::vector<uint16_t>(16, 0));  // RC1 has nothing
  EXPECT_TRUE(rxdecoder_->wait_for_error("RC found\n", 1s));
}

TEST_F(RxdecoderTest, PwmEdgesOnTheGpioSocketReachTheChannelValues) {
  start_rxdecoder({"--mode1", "pwm"});
  ASSERT_TRUE(rxdecoder_->wait_for_error("Init GPIO25\n", 5s)) << rxdecoder_->standard_error();
  EXPECT_TRUE(pwm_reaches_status_block({1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700}))
      << rxdecoder_->standard_error();
  // Silence for more than 300 ms is a loss.
  EXPECT_TRUE(rxdecoder_->wait_for_error("RC lost\n", 2s)) << rxdecoder_->standard_error();
  EXPECT_TRUE(wait_until([] { return read_status_block().compare(kRcStatusLine, 8, std::string("RC lost\0", 8)) == 0; },
                         1s));
}

TEST_F(RxdecoderTest, MissingUartEndsTheStartUp) {
  start_rxdecoder({"--mode2", "sbus"});
  EXPECT_EQ(rxdecoder_->wait_exit(5s), 1);
  EXPECT_EQ(rxdecoder_->standard_error(),
            "Loading calibration data...\nCalibration data loading error\nRC2 mode: SBus\n"
            "Error 2 opening /dev/ttyAMA0: No such file or directory\nError opening UART\n\nexit\n");
}

TEST_F(RxdecoderTest, SignalsEndTheProgramWithStatusOne) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    start_rxdecoder({"--mode1", "ppm"});
    ASSERT_TRUE(rxdecoder_->wait_for_error("Init GPIO25\n", 5s)) << rxdecoder_->standard_error();
    std::this_thread::sleep_for(100ms);  // the handler is installed after the last start-up line
    rxdecoder_->signal(signal_number);
    EXPECT_EQ(rxdecoder_->wait_exit(5s), 1) << signal_number;
    const std::string error = rxdecoder_->standard_error();
    EXPECT_EQ(error.substr(error.size() - 6), "\nexit\n") << signal_number;
    EXPECT_FALSE(std::filesystem::exists(kGpioSocket)) << "the GPIO is released";
  }
}

TEST_F(RxdecoderTest, SharesOneStatusBlockWithCamhub) {
  write_config("rc_input_map=pan,tilt,record\r\n");
  start_rxdecoder({"--mode1", "pwm"});
  start();
  ASSERT_TRUE(rxdecoder_->wait_for_error("Init GPIO25\n", 5s)) << rxdecoder_->standard_error();
  EXPECT_TRUE(pwm_reaches_status_block({1500, 1500, 1500, 1500, 1500, 1500, 1500, 1500}));
  const std::string block = read_status_block();
  EXPECT_EQ(block.size(), 2672u);
  EXPECT_EQ(block.substr(0, 17), std::string("Quelvarin Pocket\0", 17));  // camhub's title
  EXPECT_EQ(block.substr(1242, 4), std::string("\x00\x01\x02\xFF", 4));  // camhub's channel-function table
  EXPECT_TRUE(camhub_->running());
  EXPECT_TRUE(rxdecoder_->running());
}

}  // namespace
