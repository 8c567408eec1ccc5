/*
 * Sets up and drives camhub's black-box tests, and gives the helpers for talking to it as a
 * viewer. SetUp clears what an earlier run left, and the test then writes quelvarin.conf, starts
 * camhub and registers viewers, in that order. status() maps the status block once and keeps it
 * until TearDown, which stops camhub before it unmaps. The free functions poll the clock and
 * collect camhub's datagrams, without relying on any fixture state.
 */
#include "tests/support/camhub_fixture.h"

#include <sys/mman.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "camhub/command_mailbox.h"
#include "wire/client_wire.h"
#include "tests/support/sandbox.h"

using namespace std::chrono_literals;

void CamhubTest::SetUp() {
  // The assert ends SetUp at once outside the sandbox, so none of the removals below can touch the
  // real machine.
  ASSERT_TRUE(inside_sandbox()) << "black-box tests run only inside the sandbox (build/bin/sandbox)";
  // Shared-memory objects outlive a killed camhub; unlinking them makes each run create a fresh
  // status block and configuration.
  shm_unlink("/hud_mem");
  shm_unlink("/config_mem");
  std::filesystem::remove_all(kCamhubWorkDir);
  std::filesystem::create_directories(kCamhubWorkDir);
  clear_stub_commands();
  // A pidof that exits 1 reports that the process it looks for is not running.
  set_stub_status("pidof", 1);  // no access point daemon
}

void CamhubTest::TearDown() {
  // The program goes first, and its destructor stops it, so camhub is gone before the status block
  // is unmapped.
  camhub_.reset();
  if (status_ != nullptr) munmap(status_, kStatusBlockSize);
  status_ = nullptr;
}

void CamhubTest::write_config(const std::string& text) {
  std::ofstream(std::string(kCamhubWorkDir) + "/quelvarin.conf") << text;
}

void CamhubTest::start() {
  camhub_ = std::make_unique<ProgramUnderTest>(program_path("camhub"), std::vector<std::string>{}, kCamhubWorkDir);
  // camhub is ready once it writes this line to standard error; the assert stops the test if the
  // line has not come within 5 s, and shows camhub's standard error.
  ASSERT_TRUE(camhub_->wait_for_error("Init control\n", 5s)) << camhub_->standard_error();
}

void CamhubTest::register_viewer(UdpPeer& viewer) {
  viewer.send_to(kClientPort, make_hello());
  // The trailing space keeps port 1234 from matching a log line for port 12345.
  const std::string line = "New client connected from 127.0.0.1:" + std::to_string(viewer.local_port()) + " ";
  ASSERT_TRUE(camhub_->wait_for_error(line, 2s)) << camhub_->standard_error();
}

StatusBlock& CamhubTest::status() {
  // status_ is still null if the mapping fails, so the next call tries again.
  if (status_ == nullptr) status_ = open_status_block();
  if (status_ == nullptr) throw std::runtime_error("cannot map the status block");
  return *status_;
}

void CamhubTest::write_mailbox(std::string_view json) { post_mailbox_text(status(), json); }

std::vector<Bytes> listen(UdpPeer& viewer, std::chrono::milliseconds span) {
  std::vector<Bytes> datagrams;
  const auto end = std::chrono::steady_clock::now() + span;
  viewer.send_to(kClientPort, make_hello());
  while (std::chrono::steady_clock::now() < end) {
    // Each receive waits at most 50 ms, so the loop can end up to that much after the span.
    if (auto datagram = viewer.receive(50ms)) datagrams.push_back(*datagram);
  }
  return datagrams;
}

Bytes payload_of(const Bytes& datagram) {
  // A datagram shorter than the header gives an empty payload rather than a failure.
  if (datagram.size() < kClientHeaderSize) return {};
  return Bytes(datagram.begin() + kClientHeaderSize, datagram.end());
}

std::vector<Bytes> receive_payloads(UdpPeer& viewer, size_t count, std::chrono::milliseconds limit,
                                    const std::function<bool(const Bytes&)>& wanted) {
  std::vector<Bytes> payloads;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (payloads.size() < count && std::chrono::steady_clock::now() < end) {
    const auto datagram = viewer.receive(20ms);
    // Skips timeouts, datagrams that are only a header, and any datagram whose byte 1 is not 0, so
    // that only messages are counted.
    if (!datagram || datagram->size() <= kClientHeaderSize || (*datagram)[1] != 0) continue;
    Bytes payload = payload_of(*datagram);
    if (wanted(payload)) payloads.push_back(std::move(payload));
  }
  return payloads;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // The condition is checked before the clock, so a condition that already holds returns true
    // even with a zero limit.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}
