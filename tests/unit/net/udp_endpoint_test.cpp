#include "camhub/net/udp_endpoint.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/shell.h"
#include "tests/support/udp_peer.h"

namespace {

using namespace std::chrono_literals;

sockaddr_in sender(const char* address, uint16_t port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(port);
  inet_aton(address, &result.sin_addr);
  return result;
}

struct Events {
  int found = 0;
  int lost = 0;
  int data = 0;
};

void record_events(UdpEndpoint& endpoint, Events& events) {
  endpoint.on_found = [&events] { ++events.found; };
  endpoint.on_lost = [&events] { ++events.lost; };
  endpoint.on_data = [&events](const uint8_t*, size_t, const char*, uint16_t) { ++events.data; };
}

// The silence check compares unsigned differences, so the clock may wrap
// between the last datagram and the check.
TEST(UdpEndpointSupervise, LostOnlyAfterMoreThanTheTimeout) {
  struct Case {
    uint32_t heard;
    uint32_t checked;
    bool lost;
  };
  constexpr Case kCases[] = {
      {10000, 10900, false},
      {10000, 11000, false},
      {10000, 11001, true},
      {0xFFFFFF00u, 0x000002E8u, false},  // 1000 ms across the wrap
      {0xFFFFFF00u, 0x000002E9u, true},
      {10001, 10000, false},  // a datagram stamped after the pass read its time
  };
  for (const Case& c : kCases) {
    UdpEndpoint endpoint;
    Events events;
    record_events(endpoint, events);
    endpoint.on_datagram(1, sender("127.0.0.1", 40000), c.heard);
    endpoint.supervise(c.checked);
    EXPECT_EQ(events.lost, c.lost ? 1 : 0) << c.heard << " -> " << c.checked;
    EXPECT_EQ(endpoint.last_heard_ms(), c.lost ? 0u : c.heard);
  }
}

TEST(UdpEndpointSupervise, FoundLostFoundCycleKeepsThePeer) {
  UdpEndpoint endpoint;
  Events events;
  record_events(endpoint, events);

  endpoint.supervise(50000);  // never heard: nothing to lose
  EXPECT_EQ(events.lost, 0);

  endpoint.on_datagram(4, sender("127.0.0.1", 40000), 1000);
  endpoint.on_datagram(4, sender("127.0.0.1", 40000), 1900);
  EXPECT_EQ(events.found, 1);
  endpoint.supervise(2901);
  endpoint.supervise(9000);
  EXPECT_EQ(events.lost, 1) << "lost is reported once";
  EXPECT_EQ(endpoint.peer_port(), 40000) << "a lost peer is still the return address";

  endpoint.on_datagram(4, sender("127.0.0.1", 40000), 9500);
  EXPECT_EQ(events.found, 2);
  EXPECT_EQ(events.data, 3);
}

TEST(UdpEndpointDatagram, EmptyDatagramIsNoSignOfLife) {
  UdpEndpoint endpoint;
  Events events;
  record_events(endpoint, events);
  endpoint.on_datagram(0, sender("127.0.0.1", 40000), 1000);
  EXPECT_EQ(events.found + events.data, 0);
  EXPECT_EQ(endpoint.last_heard_ms(), 0u);
  EXPECT_EQ(endpoint.peer_port(), 0);
  const uint8_t command[] = {0x55};
  EXPECT_EQ(endpoint.send_to_peer(command, sizeof command), -1);
}

TEST(UdpEndpointDeathTest, FailedReceiveEndsTheProcessWithStatus3) {
  // A style chosen by the environment wins: under user-mode emulation the
  // child cannot run the program again and is forked only.
  if (std::getenv("GTEST_DEATH_TEST_STYLE") == nullptr) GTEST_FLAG_SET(death_test_style, "threadsafe");
  UdpEndpoint never_opened;
  EXPECT_EXIT(never_opened.receive_once(), testing::ExitedWithCode(3), "UDP read failed");
}

TEST(UdpEndpointOpen, FailsOnATakenPortOrABadAddress) {
  UdpPeer holder;
  ASSERT_TRUE(holder.bound());
  UdpEndpoint endpoint;
  EXPECT_EQ(endpoint.open(holder.local_port(), "127.0.0.1"), -1);
  EXPECT_EQ(endpoint.open(0, "not-an-address"), -1);
  EXPECT_EQ(endpoint.local_port(), 0);
}

// An endpoint with a live receive thread on an ephemeral loopback port. The
// thread runs until the test program ends, so the object is never freed.
struct LiveEndpoint {
  struct Datagram {
    std::vector<uint8_t> bytes;
    std::string address;
    uint16_t port;
  };

  UdpEndpoint endpoint;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Datagram> datagrams;

  static LiveEndpoint& open() {
    auto* live = new LiveEndpoint;
    live->endpoint.on_data = [live](const uint8_t* buffer, size_t length, const char* address, uint16_t port) {
      std::lock_guard lock(live->mutex);
      live->datagrams.push_back({{buffer, buffer + length}, address, port});
      live->arrived.notify_all();
    };
    EXPECT_EQ(live->endpoint.open(0, "127.0.0.1"), 0);
    return *live;
  }

  // The index-th datagram received, waiting for it to arrive.
  Datagram received(size_t index) {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(arrived.wait_for(lock, 5s, [&] { return datagrams.size() > index; }));
    return datagrams.size() > index ? datagrams[index] : Datagram{};
  }
};

TEST(UdpEndpointLive, LearnsTheLatestPeerAndSendsCommandsThere) {
  LiveEndpoint& live = LiveEndpoint::open();
  UdpPeer bridge;
  UdpPeer restarted_bridge;

  bridge.send_to(live.endpoint.local_port(), {});  // ignored, not fatal
  bridge.send_to(live.endpoint.local_port(), {0x55, 0x0D});
  LiveEndpoint::Datagram first = live.received(0);
  EXPECT_EQ(first.bytes, (Bytes{0x55, 0x0D}));
  EXPECT_EQ(first.address, "127.0.0.1");
  EXPECT_EQ(first.port, bridge.local_port());

  const uint8_t command[] = {0x55, 0x0E, 0x04};
  EXPECT_EQ(live.endpoint.send_to_peer(command, sizeof command), 3);
  EXPECT_EQ(bridge.receive(5s), (Bytes{0x55, 0x0E, 0x04}));

  restarted_bridge.send_to(live.endpoint.local_port(), {0x55});
  EXPECT_EQ(live.received(1).port, restarted_bridge.local_port());
  EXPECT_EQ(live.endpoint.send_to_peer(command, sizeof command), 3);
  EXPECT_EQ(restarted_bridge.receive(5s), (Bytes{0x55, 0x0E, 0x04}));
}

TEST(UdpEndpointLive, DatagramsBeyondTheBufferAreCut) {
  LiveEndpoint& live = LiveEndpoint::open();
  UdpPeer sender;
  sender.send_to(live.endpoint.local_port(), Bytes(UdpEndpoint::kBufferSize, 0xAB));
  sender.send_to(live.endpoint.local_port(), Bytes(UdpEndpoint::kBufferSize + 1, 0xCD));
  EXPECT_EQ(live.received(0).bytes, Bytes(UdpEndpoint::kBufferSize, 0xAB));
  EXPECT_EQ(live.received(1).bytes, Bytes(UdpEndpoint::kBufferSize, 0xCD));
}

}  // namespace

namespace {

// camhub runs shell commands (pidof, killall, scripts) while its sockets are
// open. A child that inherited one would keep the port bound after camhub
// ended, and the next camhub could not start.
TEST(UdpEndpoint, ShellCommandsInheritNoSocket) {
  // Its receive thread runs for the rest of the program, as in camhub.
  static UdpEndpoint endpoint;
  ASSERT_EQ(endpoint.open(0, "127.0.0.1"), 0);
  SystemShell shell;
  std::vector<std::string> descriptors;
  shell.read_lines("for fd in /proc/self/fd/*; do readlink \"$fd\"; done",
                   [&](const std::string& target) { descriptors.push_back(target); });
  ASSERT_FALSE(descriptors.empty());
  for (const std::string& target : descriptors) EXPECT_EQ(target.rfind("socket:", 0), std::string::npos) << target;
}

}  // namespace
