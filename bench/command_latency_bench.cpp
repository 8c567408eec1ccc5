// A viewer's JSON command, from its datagram to the camera packet at the
// bridge, through camhub's real modules on loopback UDP sockets: the client
// endpoint posts the command to the mailbox, the mailbox thread hands it to the
// dispatcher, and the camera link sends the packet to the bridge. Measured with
// the mailbox thread woken by the client endpoint (as camhub runs) and left to
// its 50 ms poll, beside the bare loopback hop from the viewer's socket to the
// bridge's. Each command leaves after a random pause of up to one poll period,
// so that the polled figure is not locked to the poll's phase.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "camhub/camera/commands.h"
#include "camhub/camera/dispatcher.h"
#include "camhub/camera/gimbal.h"
#include "camhub/camera/mailbox.h"
#include "camhub/camera/packet.h"
#include "camhub/camera/rc_control.h"
#include "camhub/camera/telemetry.h"
#include "camhub/config/config_record.h"
#include "camhub/net/clients.h"
#include "camhub/net/udp_endpoint.h"
#include "common/clock.h"
#include "common/log.h"
#include "common/status_block.h"

namespace {

using Clock = std::chrono::steady_clock;

// The command's "Record start" line, once per iteration, is not the figure.
class QuietLog : public LogSink {
 public:
  void write(LogStream, std::string_view) override {}
};

// A plain UDP socket on 127.0.0.1 with an ephemeral port; receives wait at most
// a second.
class LoopbackSocket {
 public:
  LoopbackSocket() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address = loopback(0);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    timeval timeout{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~LoopbackSocket() { close(fd_); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  uint16_t port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }
  void send_to(uint16_t port, const std::vector<uint8_t>& bytes) const {
    const sockaddr_in address = loopback(port);
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  // True when a datagram arrived within the second.
  bool receive() const {
    uint8_t buffer[2048];
    return recv(fd_, buffer, sizeof buffer, 0) > 0;
  }

 private:
  static sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
  }

  int fd_;
};

// camhub's command path, wired as camhub wires it. The endpoints' receive
// threads run until the process ends, so a box is made once and never freed.
struct CommandPath {
  explicit CommandPath(bool wake_mailbox)
      : clients(status, [](uint8_t, int16_t, int16_t, int16_t) {}, 1,
                wake_mailbox ? ClientHub::CommandPosted([this] { mailbox.wake(); }) : ClientHub::CommandPosted()) {
    clients.init_network(0, "127.0.0.1");
    data_source.open(0, "127.0.0.1");
    // The bridge makes itself known, as usblink does with its first telemetry.
    bridge.send_to(data_source.local_port(), {0x55});
    while (data_source.peer_port() == 0) std::this_thread::yield();
    mailbox.start();
  }

  StatusBlock status{};
  ConfigRecord config{};
  LoopbackSocket bridge;
  UdpEndpoint data_source;
  CameraLink link{data_source};
  CameraCommands commands{link, sleep_ms};
  GimbalSpeedState gimbal{commands, config, status};
  TrackingRestore tracking_restore;
  CameraDispatcher dispatcher{commands, gimbal, status, tracking_restore, sleep_ms};
  PendingFocusPoint focus_change;
  ClientHub clients;
  CommandMailbox mailbox{status,
                         config,
                         commands,
                         clients,
                         focus_change,
                         [](const JsonCommand&) {},
                         [this](const JsonCommand& json) { dispatcher.dispatch_camera_command(json); },
                         {}};
};

std::vector<uint8_t> record_command() {
  const std::string_view json = R"({"cmd":"record","param":"start"})";
  std::vector<uint8_t> frame = {0x42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  frame.insert(frame.end(), json.begin(), json.end());
  return frame;
}

// Times viewer datagram -> datagram at the bridge, once per iteration, and
// reports the median and the 99th percentile in milliseconds.
void measure(benchmark::State& state, const LoopbackSocket& viewer, uint16_t port, const LoopbackSocket& bridge) {
  static QuietLog quiet;
  ScopedLogSink silenced(quiet);
  const std::vector<uint8_t> command = record_command();
  std::mt19937 random(12);
  std::uniform_int_distribution<int> pause_us(0, static_cast<int>(kMailboxPeriodMs) * 1000);
  std::vector<double> latencies_ms;
  size_t lost = 0;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
    const auto sent = Clock::now();
    viewer.send_to(port, command);
    const bool arrived = bridge.receive();
    const std::chrono::duration<double> latency = Clock::now() - sent;
    if (!arrived) ++lost;
    state.SetIterationTime(latency.count());
    latencies_ms.push_back(latency.count() * 1000.0);
  }
  std::sort(latencies_ms.begin(), latencies_ms.end());
  state.counters["median_ms"] = latencies_ms[latencies_ms.size() / 2];
  state.counters["p99_ms"] = latencies_ms[(latencies_ms.size() * 99) / 100];
  state.counters["lost"] = static_cast<double>(lost);
}

void BM_CommandToBridgeWoken(benchmark::State& state) {
  static auto* path = new CommandPath(true);
  static LoopbackSocket viewer;
  measure(state, viewer, path->clients.local_port(), path->bridge);
}
BENCHMARK(BM_CommandToBridgeWoken)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_CommandToBridgePolled(benchmark::State& state) {
  static auto* path = new CommandPath(false);
  static LoopbackSocket viewer;
  measure(state, viewer, path->clients.local_port(), path->bridge);
}
BENCHMARK(BM_CommandToBridgePolled)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// Baseline: the viewer's datagram straight to the bridge's socket.
void BM_LoopbackHop(benchmark::State& state) {
  static LoopbackSocket viewer;
  static LoopbackSocket bridge;
  measure(state, viewer, bridge.port(), bridge);
}
BENCHMARK(BM_LoopbackHop)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
