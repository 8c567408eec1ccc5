// rxdecoder run for real inside the sandbox: its command line, its start-up
// lines, SBus, CRSF and iBus bytes on the pseudo-terminal bound onto
// /dev/ttyAMA0 and PWM edges on the simulated GPIO socket reaching the status
// block, the camera's state going back to a CRSF radio, its end, and
// the faults a pilot meets: a calibration walk-through as it is really done,
// a loose lead, a stray byte on the line.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/shared_field.h"
#include "tests/support/camhub_fixture.h"
#include "tests/support/program_under_test.h"
#include "tests/support/sandbox.h"
#include "tools/sandbox_uart.h"
#include "wire/crsf_frame.h"
#include "wire/ibus_frame.h"
#include "wire/sbus_frame.h"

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
    "--mode2 ppm|sbus|crsf|ibus - RC2 type, PPM, SBus, CRSF or iBus\n"
    "--gpio kernel|pigpio|simulated - GPIO backend for PWM and PPM (default kernel)\n"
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

// One PWM frame on RC1's eight pins; a width of 0 leaves that pin low.
std::string pwm_frame_with_loose_leads(const std::array<uint16_t, 8>& widths, uint32_t tick) {
  constexpr unsigned kPins[] = {17, 27, 22, 23, 18, 24, 4, 25};
  std::string lines;
  for (size_t i = 0; i < 8; ++i) {
    if (widths[i] == 0) continue;
    lines += std::to_string(kPins[i]) + " 1 " + std::to_string(tick) + "\n";
    lines += std::to_string(kPins[i]) + " 0 " + std::to_string(tick + widths[i]) + "\n";
  }
  return lines;
}

// A receiver sending all the time, as a real one does, with the channels the
// test sets: SBus frames every 10 ms on the UART (each frame's bytes in one
// write, as a receiver sends them back to back), or PWM pulses every 20 ms.
class Receiver {
 public:
  static constexpr uint16_t kSbusLow = 172, kSbusCentre = 992, kSbusHigh = 1811;

  // SBus with all 16 channels at the centre.
  explicit Receiver(SandboxUart& uart) : uart_(&uart) {
    for (auto& value : values_) value = kSbusCentre;
    thread_ = std::thread([this] { run(); });
  }
  // PWM with the given widths.
  explicit Receiver(const std::array<uint16_t, 8>& widths) {
    for (size_t i = 0; i < widths.size(); ++i) values_[i] = widths[i];
    thread_ = std::thread([this] { run(); });
  }
  ~Receiver() {
    stop_ = true;
    thread_.join();
  }

  void set(size_t channel, uint16_t value) { values_[channel] = value; }
  // SBus: a stray start byte 1 ms before every third frame.
  void stray_bytes(bool on) { stray_ = on; }

 private:
  void run() {
    uint32_t tick = 1000000;
    for (unsigned frame = 0; !stop_; ++frame) {
      if (uart_ == nullptr) {
        std::array<uint16_t, 8> widths;
        for (size_t i = 0; i < widths.size(); ++i) widths[i] = values_[i];
        send_edges(pwm_frame_with_loose_leads(widths, tick));
        tick += 20000;
        std::this_thread::sleep_for(20ms);
        continue;
      }
      if (stray_ && frame % 3 == 0) {
        const uint8_t stray[] = {kSbusStartByte};
        uart_->write(stray);
        std::this_thread::sleep_for(1ms);
      }
      std::array<uint16_t, kSbusChannelCount> channels;
      for (size_t i = 0; i < channels.size(); ++i) channels[i] = values_[i];
      uart_->write(make_sbus_frame(channels));
      std::this_thread::sleep_for(10ms);
    }
  }

  SandboxUart* uart_ = nullptr;
  std::array<std::atomic<uint16_t>, kSbusChannelCount> values_{};
  std::atomic<bool> stray_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A stub made slow, as "umount /boot" is on an SD card with writes still
// pending; put back as it was when the object goes.
class SlowStub {
 public:
  SlowStub(const std::string& name, const std::string& seconds) : path_(std::string(kSandboxStubDir) + "/" + name) {
    std::ifstream in(path_);
    original_.assign(std::istreambuf_iterator<char>(in), {});
    std::ofstream(path_) << "#!/bin/sh\nsleep " << seconds << "\n" << original_.substr(original_.find('\n') + 1);
  }
  ~SlowStub() { std::ofstream(path_) << original_; }

 private:
  const std::string path_;
  std::string original_;
};

class RxdecoderTest : public CamhubTest {
 protected:
  void SetUp() override {
    CamhubTest::SetUp();
    std::filesystem::remove("/boot/rxdecoder.cal");
  }

  void start_rxdecoder(const std::vector<std::string>& args) {
    rxdecoder_ = std::make_unique<ProgramUnderTest>(program_path("rxdecoder"), args, "/run");
  }

  // The channel-function table as camhub would leave it: the given channels
  // drive the given functions, the others none.
  void map_channels(const std::vector<std::pair<size_t, uint8_t>>& functions) {
    for (uint8_t& function : status().channel_functions) store_field(function, kNoRcFunction);
    for (const auto& [channel, function] : functions) store_field(status().channel_functions[channel], function);
  }
  int rc_state() { return load_field(status().rc_input_state); }
  bool rc_state_becomes(int state, std::chrono::milliseconds limit) {
    return wait_until([&] { return rc_state() == state; }, limit);
  }

  std::unique_ptr<ProgramUnderTest> rxdecoder_;
};

constexpr uint8_t kPan = 0;
constexpr uint8_t kTilt = 1;
// RC2 (SBus) fills channels 16 upwards.
constexpr size_t kSbusPan = 16;
constexpr size_t kSbusTilt = 17;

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

// A CRSF receiver: channels and link statistics in, the camera's state out
// as flight-mode frames that the receiver forwards to the radio's screen.
TEST_F(RxdecoderTest, CrsfReceiverDrivesTheChannelsAndShowsTheCameraOnTheRadio) {
  SandboxUart uart;
  ASSERT_EQ(uart.open(), 0);
  store_field(status().telemetry_connected, 1);
  store_field(status().recording_state, 1);
  start_rxdecoder({"--mode2", "crsf"});
  ASSERT_TRUE(rxdecoder_->wait_for_error("RC2 mode: CRSF\n", 5s)) << rxdecoder_->standard_error();
  const std::vector<uint16_t> expected = {172, 1811, 992, 992, 1500, 992, 992, 992, 992, 992, 992, 992, 992, 992, 992, 300};
  CrsfLinkStatistics link{67, 70, 87, 9, 1, 4, 3, 55, 98, 11};
  std::vector<uint8_t> from_rxdecoder;
  EXPECT_TRUE(wait_until(
      [&] {
        uart.write(make_crsf_channels_frame(expected));
        uart.write(make_crsf_link_statistics_frame(link));
        uint8_t buffer[256];
        for (ssize_t n; (n = uart.read(buffer, sizeof buffer)) > 0;) from_rxdecoder.insert(from_rxdecoder.end(), buffer, buffer + n);
        std::this_thread::sleep_for(10ms);
        return channel_values(16, 16) == expected && load_field(status().rc_link_time) != 0;
      },
      3s))
      << rxdecoder_->standard_error();
  EXPECT_EQ(load_field(status().rc_uplink_rssi_1), -67);
  EXPECT_EQ(load_field(status().rc_uplink_link_quality), 87);
  EXPECT_EQ(load_field(status().rc_downlink_snr), 11);

  // About twice a second, each frame whole, its CRC checked bit by bit here.
  std::this_thread::sleep_for(1200ms);
  uint8_t buffer[256];
  for (ssize_t n; (n = uart.read(buffer, sizeof buffer)) > 0;) from_rxdecoder.insert(from_rxdecoder.end(), buffer, buffer + n);
  const auto frames = find_crsf_frames(from_rxdecoder);
  ASSERT_GE(frames.size(), 2u) << from_rxdecoder.size() << " bytes";
  for (const CrsfFrameView& frame : frames) {
    EXPECT_EQ(frame.address, kCrsfAddressFlightController);
    EXPECT_EQ(frame.type, kCrsfTypeFlightMode);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame.payload.data())).substr(0, 7), "REC 00:");
  }
  size_t at = 0;
  for (const CrsfFrameView& frame : frames) {
    // The frames are all there is: nothing between or around them.
    ASSERT_EQ(from_rxdecoder[at + 1], frame.payload.size() + 2);
    uint8_t crc = 0;
    for (size_t i = at + 2; i < at + 1 + from_rxdecoder[at + 1]; ++i) {
      crc ^= from_rxdecoder[i];
      for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0xD5 : crc << 1);
    }
    EXPECT_EQ(crc, from_rxdecoder[at + 1 + from_rxdecoder[at + 1]]);
    at += 2 + from_rxdecoder[at + 1];
  }
  EXPECT_EQ(at, from_rxdecoder.size());

  // The receiver in failsafe stops its channel frames: a loss, and the link
  // report is taken back.
  EXPECT_TRUE(rxdecoder_->wait_for_error("RC lost\n", 2s)) << rxdecoder_->standard_error();
  EXPECT_TRUE(wait_until([&] { return load_field(status().rc_link_time) == 0; }, 1s));
}

TEST_F(RxdecoderTest, IbusReceiverDrivesTheChannels) {
  SandboxUart uart;
  ASSERT_EQ(uart.open(), 0);
  start_rxdecoder({"--mode2", "ibus"});
  ASSERT_TRUE(rxdecoder_->wait_for_error("RC2 mode: iBus\n", 5s)) << rxdecoder_->standard_error();
  const std::vector<uint16_t> sticks = {1000, 2000, 1500, 1500, 1234, 1500, 1500, 1500, 1500, 1500, 1500, 1500, 1500, 1995};
  std::vector<uint16_t> expected = sticks;
  expected.resize(16, 0);  // iBus carries 14 channels
  EXPECT_TRUE(wait_until(
      [&] {
        uart.write(make_ibus_frame(sticks));
        std::this_thread::sleep_for(7ms);
        return channel_values(16, 16) == expected;
      },
      3s))
      << rxdecoder_->standard_error();
  // Nothing goes back to an iBus receiver.
  uint8_t byte;
  EXPECT_LE(uart.read(&byte, 1), 0);
}

// A box without the header's GPIO chip (here: the sandbox, asked for the
// kernel's GPIO) says so and ends as a failed GPIO start.
TEST_F(RxdecoderTest, NoGpioChipIsAFailedStart) {
  start_rxdecoder({"--mode1", "ppm", "--gpio", "kernel"});
  EXPECT_EQ(rxdecoder_->wait_exit(5s), 1);
  EXPECT_EQ(rxdecoder_->standard_error(),
            "Init GPIO subsystem\n"
            "No GPIO chip of the 40-pin header (pinctrl-bcm2835, pinctrl-bcm2711, pinctrl-rp1) in /dev/gpiochip*\n"
            "GPIO subsystem init failed\n\nexit\n");
}

TEST_F(RxdecoderTest, MissingUartEndsTheStartUp) {
  start_rxdecoder({"--mode2", "sbus"});
  EXPECT_EQ(rxdecoder_->wait_exit(5s), 1);
  EXPECT_EQ(rxdecoder_->standard_error(),
            "Loading calibration data...\nCalibration data loading error\nRC2 mode: SBus\n"
            "Error 2 opening /dev/ttyAMA0: No such file or directory\nError opening UART\n\nexit\n");
}

// Every ending: the exit line, the GPIO released, status 1. A fault ends in
// its handler, which must release the GPIO too (pigpio's DMA would run on).
TEST_F(RxdecoderTest, SignalsEndTheProgramWithStatusOne) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV}) {
    start_rxdecoder({"--mode1", "ppm"});
    ASSERT_TRUE(rxdecoder_->wait_for_error("Init GPIO25\n", 5s)) << rxdecoder_->standard_error();
    std::this_thread::sleep_for(100ms);  // the handler is installed after the last start-up line
    rxdecoder_->signal(signal_number);
    EXPECT_EQ(rxdecoder_->wait_exit(5s), 1) << signal_number;
    const std::string error = rxdecoder_->standard_error();
    EXPECT_EQ(error.substr(error.size() - 6), "\nexit\n") << signal_number;
    EXPECT_FALSE(std::filesystem::exists(kGpioSocket)) << "the GPIO is released at " << signal_number;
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

// The walk-through as a pilot does it, ending with the save on /boot, whose
// unmount takes a while. The frames go on during the save and after it: the
// box must stay active, with no "RC lost" for the time the save took.
TEST_F(RxdecoderTest, NoFalseLossAfterTheCalibrationSave) {
  const SlowStub slow_umount("umount", "0.5");
  SandboxUart uart;
  ASSERT_EQ(uart.open(), 0);
  map_channels({{kSbusPan, kPan}, {kSbusTilt, kTilt}});
  start_rxdecoder({"--mode2", "sbus"});
  Receiver receiver(uart);
  ASSERT_TRUE(rc_state_becomes(kRcCalibrating, 3s)) << rxdecoder_->standard_error();
  receiver.set(kSbusTilt - 16, Receiver::kSbusHigh);
  std::this_thread::sleep_for(200ms);
  receiver.set(kSbusTilt - 16, Receiver::kSbusCentre);
  std::this_thread::sleep_for(200ms);
  receiver.set(kSbusPan - 16, Receiver::kSbusLow);
  ASSERT_TRUE(rc_state_becomes(kRcWaitingCentre, 2s)) << rxdecoder_->standard_error();
  receiver.set(kSbusPan - 16, Receiver::kSbusCentre);
  ASSERT_TRUE(rxdecoder_->wait_for_error("Calibration done!\n", 5s)) << rxdecoder_->standard_error();

  std::this_thread::sleep_for(1500ms);
  const std::string error = rxdecoder_->standard_error();
  const std::string after_save = error.substr(error.find("Calibration done!\n"));
  EXPECT_EQ(after_save.find("RC lost"), std::string::npos) << after_save;
  EXPECT_EQ(rc_state(), kRcActive);
  EXPECT_EQ(std::filesystem::file_size("/boot/rxdecoder.cal"), 192u);
  const std::vector<std::string> commands = stub_commands();
  EXPECT_EQ(commands, (std::vector<std::string>{"mount -o rw,remount /boot", "umount /boot", "mount /boot"}));
}

// TILT found by flicking it up (the search returns while it is still up):
// the walk-through must still complete.
TEST_F(RxdecoderTest, CalibrationCompletesWhicheverWayAStickWasFlicked) {
  SandboxUart uart;
  ASSERT_EQ(uart.open(), 0);
  map_channels({{kSbusPan, kPan}});
  start_rxdecoder({"--mode2", "sbus"});
  Receiver receiver(uart);
  ASSERT_TRUE(rc_state_becomes(kRcSearchingTilt, 3s)) << rxdecoder_->standard_error();
  std::this_thread::sleep_for(100ms);  // the search takes its baselines from the sticks at rest
  receiver.set(kSbusTilt - 16, Receiver::kSbusHigh);
  ASSERT_TRUE(wait_until([&] { return load_field(status().channel_functions[kSbusTilt]) == kTilt; }, 2s))
      << rxdecoder_->standard_error();
  std::this_thread::sleep_for(200ms);
  receiver.set(kSbusTilt - 16, Receiver::kSbusCentre);
  std::this_thread::sleep_for(200ms);
  receiver.set(kSbusPan - 16, Receiver::kSbusLow);
  EXPECT_TRUE(rc_state_becomes(kRcWaitingCentre, 2s)) << rxdecoder_->standard_error();
  EXPECT_TRUE(rxdecoder_->wait_for_error("Min and Max calibration done\n", 1s));
}

// A loose PAN lead while the other pins live: PAN reads 0 and drives nothing
// any more (camhub stops panning). With one lead left, the signal is lost.
TEST_F(RxdecoderTest, ALooseLeadStopsDrivingItsFunction) {
  std::array<uint8_t, 192> table{};
  for (size_t channel = 0; channel < 8; ++channel) {
    const uint16_t values[] = {1000, 2000, 1500};  // min, max, centre
    for (size_t i = 0; i < 3; ++i) {
      table[6 * channel + 2 * i] = static_cast<uint8_t>(values[i] & 0xFF);
      table[6 * channel + 2 * i + 1] = static_cast<uint8_t>(values[i] >> 8);
    }
  }
  std::ofstream("/boot/rxdecoder.cal", std::ios::binary).write(reinterpret_cast<const char*>(table.data()), 192);
  map_channels({{0, kPan}, {1, kTilt}});
  start_rxdecoder({"--mode1", "pwm"});
  ASSERT_TRUE(rxdecoder_->wait_for_error("Init GPIO25\n", 5s)) << rxdecoder_->standard_error();
  Receiver receiver({1900, 1500, 1500, 1500, 1500, 1500, 1500, 1500});
  ASSERT_TRUE(wait_until([&] { return load_field(status().function_raw_values[kPan]) == 1900; }, 3s))
      << rxdecoder_->standard_error();
  ASSERT_GT(load_field(status().function_positions[kPan]), 0.5);

  receiver.set(0, 0);  // the PAN lead comes loose
  EXPECT_TRUE(wait_until(
      [&] {
        return channel_values(0, 1) == std::vector<uint16_t>{0} && load_field(status().function_raw_values[kPan]) == 0 &&
               load_field(status().function_positions[kPan]) == 0;
      },
      2s))
      << "PAN still reads " << load_field(status().function_raw_values[kPan]);
  EXPECT_EQ(rc_state(), kRcActive) << "TILT and the others still live";
  EXPECT_EQ(load_field(status().function_raw_values[kTilt]), 1500);

  for (size_t lead = 1; lead < 7; ++lead) receiver.set(lead, 0);  // one lead left
  EXPECT_TRUE(rc_state_becomes(kRcNoSignal, 2s)) << rxdecoder_->standard_error();
  EXPECT_EQ(load_field(status().function_raw_values[kTilt]), 0);
}

// A stray start byte just before a frame makes a 25-byte window that ends on
// the real frame's flags byte; no such window may reach the status block.
TEST_F(RxdecoderTest, StrayBytesOnTheLineNeverReachTheChannels) {
  SandboxUart uart;
  ASSERT_EQ(uart.open(), 0);
  start_rxdecoder({"--mode2", "sbus"});
  ASSERT_TRUE(rxdecoder_->wait_for_error("RC2 mode: SBus\n", 5s)) << rxdecoder_->standard_error();
  Receiver receiver(uart);
  // A switch high on the last channel: the window shifted by a stray byte
  // then carries no failsafe flag and reads as sticks.
  receiver.set(15, Receiver::kSbusHigh);
  std::vector<uint16_t> sticks(16, Receiver::kSbusCentre);
  sticks[15] = Receiver::kSbusHigh;
  ASSERT_TRUE(wait_until([&] { return channel_values(16, 16) == sticks; }, 3s)) << rxdecoder_->standard_error();
  const size_t error_before = rxdecoder_->standard_error().size();

  receiver.stray_bytes(true);
  int good = 0;
  std::vector<uint16_t> garbage;
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < end && garbage.empty()) {
    const std::vector<uint16_t> values = channel_values(16, 16);
    if (values == sticks) {
      ++good;
    } else if (values != std::vector<uint16_t>(16, 0)) {
      garbage = values;
    }
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(garbage.empty()) << "published " << garbage[0] << " " << garbage[1] << " ... " << garbage[15];
  EXPECT_GT(good, 0);
  // A frame lost to a stray byte is no loss of the signal.
  const std::string during = rxdecoder_->standard_error().substr(error_before);
  EXPECT_EQ(during.find("RC lost"), std::string::npos) << during;
}

}  // namespace
