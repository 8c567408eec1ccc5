// The common ground of camhub's black-box tests: a fresh status block and
// working folder inside the sandbox, camhub started there with a
// quelvarin.conf, and viewers that register and listen on its client port.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/status_block.h"
#include "tests/support/program_under_test.h"
#include "tests/support/udp_peer.h"

inline constexpr const char* kCamhubWorkDir = "/run/camhub-test";

// camhub's ports as its peers know them, written out here rather than taken
// from camhub's own constants, so that a wrong constant fails the tests.
inline constexpr uint16_t kClientPort = 4242;
inline constexpr uint16_t kDataPort = 5000;
inline constexpr uint16_t kVideoPort = 5001;

class CamhubTest : public ::testing::Test {
 protected:
  // Fails the test unless it runs inside the sandbox; removes what an earlier
  // run left (shared-memory objects, working folder, command log).
  void SetUp() override;
  void TearDown() override;

  // The quelvarin.conf that camhub reads at start-up.
  void write_config(const std::string& text);
  // Starts camhub and waits until its control threads run.
  void start();
  // Sends a hello and waits until camhub has registered the viewer.
  void register_viewer(UdpPeer& viewer);

  // The status block as camhub sees it, mapped on first use.
  StatusBlock& status();
  // Leaves a JSON command in the status block's mailbox, as a local program
  // does: the first byte goes last, so the text is never seen half written.
  void write_mailbox(std::string_view json);

  std::unique_ptr<ProgramUnderTest> camhub_;

 private:
  StatusBlock* status_ = nullptr;
};

// Registers a viewer and collects the datagrams it receives for the given time.
std::vector<Bytes> listen(UdpPeer& viewer, std::chrono::milliseconds span);

// The payload of a datagram from camhub, without the 12-byte frame header.
Bytes payload_of(const Bytes& datagram);

// Payloads of the messages (flag 0) a viewer receives for which `wanted` holds,
// until `count` of them have arrived or the limit has passed.
std::vector<Bytes> receive_payloads(UdpPeer& viewer, size_t count, std::chrono::milliseconds limit,
                                    const std::function<bool(const Bytes&)>& wanted);

// Polls the condition every 10 ms; false when it still fails at the limit.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);
