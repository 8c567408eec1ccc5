/*
 * Tests SimulatedGpio, which reads pin edges as text lines of "pin level tick" from datagrams on a
 * Unix socket at a given path and calls the handler set for each pin. The fixture gives each test
 * process its own temporary folder and sends datagrams as a client would. Edges arrive
 * asynchronously, so the handlers append to a list under a mutex and wait_for polls that list with
 * a deadline. The last test checks that monotonic_tick counts microseconds.
 */
#include "rxdecoder/gpio/simulated_gpio.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Edge {
  unsigned pin;
  unsigned level;
  uint32_t tick;
  // The defaulted comparison lets whole vectors of edges be compared in one check.
  bool operator==(const Edge&) const = default;
};

class SimulatedGpioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps parallel runs apart, and remove_all clears leftovers from
    // an earlier run. The socket sits in a folder that does not exist yet.
    folder_ = std::filesystem::temp_directory_path() / ("gpio-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    path_ = (folder_ / "gpio").string();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void send(const std::string& datagram) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most size-1 bytes into the zeroed address keeps sun_path null-terminated.
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address),
              static_cast<ssize_t>(datagram.size()));
    close(fd);
  }

  // Polls every 5 ms until at least count edges are recorded or 2 seconds pass, then returns a
  // copy. A short result fails the caller's comparison instead of hanging.
  std::vector<Edge> wait_for(size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The lock is dropped before sleeping so handlers can record in the meantime.
        if (edges_.size() >= count || std::chrono::steady_clock::now() > end) return edges_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Every pin shares this recorder, so edges from all pins land in one list in arrival order.
  Gpio::EdgeHandler recorder() {
    return [this](unsigned pin, unsigned level, uint32_t tick) {
      std::lock_guard<std::mutex> lock(mutex_);
      edges_.push_back({pin, level, tick});
    };
  }

  std::filesystem::path folder_;
  std::string path_;
  std::mutex mutex_;
  std::vector<Edge> edges_;
};

TEST_F(SimulatedGpioTest, DeliversTheLinesOfEachDatagramInOrder) {
  SimulatedGpio gpio(path_);
  ASSERT_EQ(gpio.initialise(), 0);  // makes the missing folder too
  gpio.set_edge_alert(17, recorder());
  gpio.set_edge_alert(27, recorder());
  // Pin 5 has no handler; malformed lines are skipped; the last line needs no
  // line end; ticks use the whole 32 bits.
  send("17 1 1000\n27 1 1200\n5 1 1300\nnonsense\n17 0\n17 0 2500\n");
  send("27 0 4294967295");
  // Pin 5, "nonsense" and the tickless "17 0" yield nothing. 4294967295 is the largest uint32_t.
  const std::vector<Edge> expected = {{17, 1, 1000}, {27, 1, 1200}, {17, 0, 2500}, {27, 0, 4294967295u}};
  EXPECT_EQ(wait_for(expected.size()), expected);
}

TEST_F(SimulatedGpioTest, ReplacesAStaleSocketAndRemovesItsOwnAtTheEnd) {
  std::filesystem::create_directories(folder_);
  {
    SimulatedGpio earlier(path_);
    ASSERT_EQ(earlier.initialise(), 0);
  }
  // Destroying an initialised instance removed its socket file.
  EXPECT_FALSE(std::filesystem::exists(path_));
  SimulatedGpio first(path_);
  ASSERT_EQ(first.initialise(), 0);
  SimulatedGpio second(path_);  // a restart while the old socket is still there
  ASSERT_EQ(second.initialise(), 0);
  second.set_edge_alert(4, recorder());
  send("4 1 7\n");
  EXPECT_EQ(wait_for(1), (std::vector<Edge>{{4, 1, 7}}));
  // A repeated terminate is expected to do nothing more.
  second.terminate();
  second.terminate();
}

TEST(MonotonicTick, CountsMicroseconds) {
  const uint32_t before = monotonic_tick();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Unsigned subtraction gives the right elapsed time even if the 32-bit tick wraps between the
  // reads.
  const uint32_t elapsed = monotonic_tick() - before;
  EXPECT_GE(elapsed, 20000u);
  EXPECT_LT(elapsed, 2000000u);
}

}  // namespace
