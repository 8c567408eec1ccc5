/*
 * Checks ClientHub, which keeps a table of at most ten viewer clients keyed by address and port.
 * It reads their hello, goodbye, gimbal speed and JSON command datagrams, and expires clients
 * silent for more than five seconds. It also broadcasts framed, numbered messages to them. Most
 * tests call handle_client_datagram and expire_clients directly with a chosen time, while the
 * ClientHubNetwork tests open real loopback sockets through UdpPeer. Log lines are drained before
 * each call and compared after it.
 */
#include "camhub/net/clients.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "tests/support/udp_peer.h"
#include "tests/support/log_capture.h"

namespace {

// Every log line of this test program is read here, not on the terminal.
LogCapture log_lines;

using namespace std::chrono_literals;

// A client frame as a viewer sends it: magic, flag 0, sequence 0, payload.
Bytes frame(const Bytes& payload) {
  // Sized once and filled: g++ 12 takes an insert after the 12-byte header for
  // a copy out of bounds (-Warray-bounds).
  Bytes datagram(kFrameHeaderSize + payload.size(), 0x00);
  datagram[0] = 0x42;
  std::copy(payload.begin(), payload.end(), datagram.begin() + kFrameHeaderSize);
  return datagram;
}

// The text's bytes go in without a terminating NUL, so the command is exactly as long as the
// string.
Bytes text_frame(const std::string& text) { return frame(Bytes(text.begin(), text.end())); }

// A JSON command of exactly length characters.
std::string json_of_length(size_t length) { return "{\"cmd\":\"" + std::string(length - 10, 'a') + "\"}"; }

// One call of the hub's speed callback; the defaulted == lets whole vectors of calls be compared.
struct GimbalSpeed {
  uint8_t mode;
  int16_t pan, tilt, dutch;
  bool operator==(const GimbalSpeed&) const = default;
};

class ClientHubTest : public testing::Test {
 protected:
  // Handles a datagram and returns what it logged.
  std::string handle(const Bytes& datagram, const char* address, uint16_t port, uint32_t now = 1000) {
    log_lines.take_err();
    hub.handle_client_datagram(datagram.data(), datagram.size(), address, port, now);
    return log_lines.take_err();
  }

  // Runs an expire pass at now before reading, so clients silent past the time-out are already out
  // of the count.
  int client_count(uint32_t now) {
    hub.expire_clients(now);
    return status.client_count;
  }

  StatusBlock status{};
  std::vector<GimbalSpeed> speeds;
  int posted = 0;  // commands the mailbox thread was woken for
  // The last callback counts wake-ups of the mailbox thread; the hub writes client_count and the
  // mailbox into status.
  ClientHub hub{status, [this](uint8_t mode, int16_t pan, int16_t tilt, int16_t dutch) {
                  speeds.push_back({mode, pan, tilt, dutch});
                }, 0, [this] { ++posted; }};
};

TEST_F(ClientHubTest, HelloGoodbyeAndIgnoredDatagrams) {
  struct Step {
    const char* what;
    const char* address;
    uint16_t port;
    Bytes datagram;
    const char* log;
  };
  // Type 0x00 is a hello and 0x01 a goodbye; a second payload byte of 0x01 registers a data-only
  // client. The magic byte alone counts as a hello. A wrong magic, an unknown type or a goodbye
  // from an unknown sender is dropped without a log line.
  const Step kSteps[] = {
      {"new full client", "10.0.0.2", 5000, frame({0x00, 0x00}), "New client connected from 10.0.0.2:5000  \n"},
      {"repeated hello", "10.0.0.2", 5000, frame({0x00, 0x00}), ""},
      {"same host, other port", "10.0.0.2", 5001, frame({0x00, 0x01}),
       "New client connected from 10.0.0.2:5001 (only data)\n"},
      {"lone magic byte", "10.0.0.3", 7000, {0x42}, "New client connected from 10.0.0.3:7000  \n"},
      {"wrong magic", "10.0.0.4", 7000, {0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}, ""},
      {"unknown type", "10.0.0.4", 7000, frame({0x09}), ""},
      {"goodbye from a stranger", "10.0.0.9", 1, frame({0x01}), ""},
      {"goodbye", "10.0.0.2", 5000, frame({0x01}), "Client 10.0.0.2:5000 removed\n"},
  };
  for (const Step& step : kSteps) EXPECT_EQ(handle(step.datagram, step.address, step.port), step.log) << step.what;
  EXPECT_EQ(client_count(1000), 2);
}

TEST_F(ClientHubTest, EleventhClientWaitsForAFreeEntry) {
  for (int i = 1; i <= 10; ++i) handle(frame({0x00}), ("10.0.1." + std::to_string(i)).c_str(), 6000);
  // With the table full, the eleventh hello is dropped without a log line and is not kept for
  // later; it must be sent again once an entry is free.
  EXPECT_EQ(handle(frame({0x00}), "10.0.1.11", 6000), "");
  EXPECT_EQ(client_count(1000), 10);

  EXPECT_EQ(handle(frame({0x01}), "10.0.1.4", 6000), "Client 10.0.1.4:6000 removed\n");
  EXPECT_EQ(handle(frame({0x00}), "10.0.1.11", 6000), "New client connected from 10.0.1.11:6000  \n");
  EXPECT_EQ(client_count(1000), 10);
}

TEST_F(ClientHubTest, ClientSilentForMoreThanFiveSecondsIsLost) {
  struct Case {
    uint32_t hello;
    uint32_t check;
    bool lost;
  };
  // A client is lost only when now minus its last hello exceeds 5000 ms in unsigned 32-bit time.
  // 0xFFFFFC18 is 1000 ms before the wrap, so at 4000 exactly 5000 ms have passed and the client
  // stays; at 4001 it is lost.
  constexpr Case kCases[] = {
      {1000, 6000, false},
      {1000, 6001, true},
      {0xFFFFFC18u, 4000, false},  // 5000 ms across the clock's wrap
      {0xFFFFFC18u, 4001, true},
      {1001, 1000, false},  // a hello stamped after the pass read its time
  };
  for (const Case& c : kCases) {
    handle(frame({0x00}), "10.0.0.2", 5000, c.hello);
    log_lines.take_err();
    hub.expire_clients(c.check);
    EXPECT_EQ(log_lines.take_err(), c.lost ? "Client 10.0.0.2:5000 lost\n" : "") << c.hello << " -> " << c.check;
    EXPECT_EQ(status.client_count, c.lost ? 0 : 1);
    // The goodbye empties the table, so the next case starts from a fresh hello.
    handle(frame({0x01}), "10.0.0.2", 5000);
  }
}

// At every log line another thread registers a client; it must get through
// while the line is being written, or a slow standard error would stall every
// broadcast and the main loop.
class TableProbe : public LogSink {
 public:
  explicit TableProbe(ClientHub& hub) : hub_(hub) {}
  void write(LogStream, std::string_view) override {
    ++writes;
    // The registration runs on another thread; if it cannot finish within two seconds while this
    // write is in progress, the write counts as blocked.
    auto other = std::async(std::launch::async, [this] { hub_.register_client("10.9.9.9", 9, false, 1000); });
    if (other.wait_for(2s) != std::future_status::ready) ++blocked;
  }
  int writes = 0;
  int blocked = 0;

 private:
  ClientHub& hub_;
};

TEST_F(ClientHubTest, LogLinesAreWrittenOutsideTheTableLock) {
  handle(frame({0x00}), "10.0.0.2", 5000);
  handle(frame({0x00}), "10.0.0.3", 5000);
  TableProbe probe(hub);
  {
    ScopedLogSink installed(probe);
    const Bytes goodbye = frame({0x01});
    hub.handle_client_datagram(goodbye.data(), goodbye.size(), "10.0.0.2", 5000, 1000);
    hub.expire_clients(100000);  // 10.0.0.3 and the probe's client
  }
  // The goodbye line and the two lost lines make three writes; the probe's own registrations add
  // none.
  EXPECT_EQ(probe.writes, 3);
  EXPECT_EQ(probe.blocked, 0);
}

TEST_F(ClientHubTest, GimbalSpeedFromAnySender) {
  struct Case {
    Bytes datagram;
    GimbalSpeed speed;
  };
  // The speeds are little-endian signed 16-bit values after the mode byte, so D4 FE is -300 and FA
  // 00 is 250.
  const Case kCases[] = {
      {frame({0x05, 0x01, 0xD4, 0xFE, 0xFA, 0x00, 0x00, 0x00}), {1, -300, 250, 0}},
      {frame({0x05, 0x02}), {2, 0, 0, 0}},  // missing speeds read as 0
  };
  for (const Case& c : kCases) {
    speeds.clear();
    EXPECT_EQ(handle(c.datagram, "10.0.0.7", 9000), "");
    EXPECT_EQ(speeds, std::vector<GimbalSpeed>{c.speed});
  }
  // Speed datagrams take effect without registering their sender, so the table stays empty.
  EXPECT_EQ(client_count(1000), 0);
}

// A viewer that leaves mid-move (goodbye, or silence past the time-out) must
// not leave the gimbal turning: a zero speed is applied once, for the client
// whose speed is in force and for no other.
TEST_F(ClientHubTest, DriverLeavingMidMoveStopsTheGimbalOnce) {
  const Bytes hello = frame({0x00}), goodbye = frame({0x01});
  // D0 07 read little-endian is 2000; still carries mode 1 with no speeds, which read as 0.
  const Bytes moving = frame({0x05, 0x01, 0xD0, 0x07, 0x00, 0x00, 0x00, 0x00});  // pan 2000
  const Bytes still = frame({0x05, 0x01});
  const Bytes other_mode = frame({0x05, 0x02, 0xD0, 0x07});
  const GimbalSpeed kMove{1, 2000, 0, 0}, kStop{1, 0, 0, 0}, kOther{2, 2000, 0, 0};
  struct Step {
    const char* what;
    const char* address;
    const Bytes* datagram;  // nullptr: a time-out pass at `now`
    uint32_t now;
    std::vector<GimbalSpeed> applied;
  };
  // A leave applies kStop only for the client whose moving speed is in force. B's leave, a
  // repeated goodbye, a leave after A stopped itself and C's leave after D took over all apply
  // nothing. D's silence from 3000 to 8001 (5001 ms) applies one kStop, which the next pass does
  // not repeat. E's leave after a mode 2 speed applies none.
  const Step kSteps[] = {
      {"A registers", "10.0.0.2", &hello, 1000, {}},
      {"B registers", "10.0.0.3", &hello, 1000, {}},
      {"A moves", "10.0.0.2", &moving, 1000, {kMove}},
      {"B leaves", "10.0.0.3", &goodbye, 1000, {}},
      {"A leaves mid-move", "10.0.0.2", &goodbye, 1000, {kStop}},
      {"A's goodbye again", "10.0.0.2", &goodbye, 1000, {}},
      {"A back, moves, stops itself", "10.0.0.2", &hello, 2000, {}},
      {"", "10.0.0.2", &moving, 2000, {kMove}},
      {"", "10.0.0.2", &still, 2000, {kStop}},
      {"A leaves still", "10.0.0.2", &goodbye, 2000, {}},
      {"C and D register", "10.0.0.4", &hello, 3000, {}},
      {"", "10.0.0.5", &hello, 3000, {}},
      {"C moves", "10.0.0.4", &moving, 3000, {kMove}},
      {"D takes over", "10.0.0.5", &moving, 3000, {kMove}},
      {"C leaves", "10.0.0.4", &goodbye, 3000, {}},
      {"D falls silent", nullptr, nullptr, 8001, {kStop}},
      {"next pass", nullptr, nullptr, 9001, {}},
      {"E moves in a mode that moves nothing", "10.0.0.6", &hello, 10000, {}},
      {"", "10.0.0.6", &other_mode, 10000, {kOther}},
      {"E leaves", "10.0.0.6", &goodbye, 10000, {}},
  };
  for (const Step& step : kSteps) {
    speeds.clear();
    // Steps without a datagram run a time-out pass at their now instead; the address check below
    // keeps a null pointer out of the stream.
    if (step.datagram != nullptr) handle(*step.datagram, step.address, 6000, step.now);
    else hub.expire_clients(step.now);
    EXPECT_EQ(speeds, step.applied) << step.what << " " << (step.address ? step.address : "");
  }
}

TEST_F(ClientHubTest, JsonCommandReplacesTheMailboxOnlyWhenItFits) {
  // A 300-character command stands in the mailbox, waiting, before each case.
  const std::string waiting(300, 'x');
  const std::string fits = json_of_length(kMailboxSize - 1);
  struct Case {
    const char* what;
    Bytes datagram;
    std::string mailbox;
  };
  // Commands of up to kMailboxSize - 1 characters replace the mailbox, cut at the first NUL. At
  // kMailboxSize characters or more, the waiting command stays and the mailbox thread is not
  // woken.
  const Case kCases[] = {
      {"short", text_frame("{\"cmd\":\"record\",\"param\":\"start\"}"), "{\"cmd\":\"record\",\"param\":\"start\"}"},
      {"ends at NUL", text_frame(std::string("{\"cmd\":\"photo\"}\0junk", 20)), "{\"cmd\":\"photo\"}"},
      {"511 characters", text_frame(fits), fits},
      {"512 characters", text_frame(json_of_length(kMailboxSize)), waiting},
      {"1000 characters", text_frame(json_of_length(1000)), waiting},
  };
  for (const Case& c : kCases) {
    posted = 0;
    std::fill(std::begin(status.mailbox), std::end(status.mailbox), '\0');
    copy_text(status.mailbox, waiting);
    EXPECT_EQ(handle(c.datagram, "10.0.0.7", 9000), "") << c.what;
    EXPECT_EQ(field_text(status.mailbox), c.mailbox) << c.what;
    // A shorter command must also clear the rest of the waiting one, so every byte after it has to
    // be NUL.
    const std::string tail(status.mailbox + c.mailbox.size(), std::end(status.mailbox));
    EXPECT_EQ(tail, std::string(tail.size(), '\0')) << c.what << ": nothing of the older command is left";
    EXPECT_EQ(posted, c.mailbox == waiting ? 0 : 1) << c.what << ": the mailbox thread is woken for a posted command";
  }
}

// A hub with an open client endpoint. Its receive thread runs until the
// program ends, so the hub and what it writes to are never freed.
struct LiveHub {
  StatusBlock status{};
  std::mutex mutex;
  std::condition_variable moved;
  std::vector<GimbalSpeed> speeds;
  ClientHub hub{status,
                [this](uint8_t mode, int16_t pan, int16_t tilt, int16_t dutch) {
                  std::lock_guard lock(mutex);
                  speeds.push_back({mode, pan, tilt, dutch});
                  moved.notify_all();
                },
                0};

  // open allocates with new so the hub outlives the test. It gives init_network port 0, and the
  // tests then reach the bound socket through local_port().
  static LiveHub& open() {
    auto* live = new LiveHub;
    log_lines.take_err();
    EXPECT_EQ(live->hub.init_network(0, "127.0.0.1"), 0);
    EXPECT_EQ(log_lines.take_err(), "Init network... done\n");
    return *live;
  }
};

TEST(ClientHubNetwork, ReceivesFromViewersButNotFromItself) {
  LiveHub& live = LiveHub::open();
  UdpPeer viewer;
  // 64 00 and 9C FF read little-endian as pan 100 and dutch -100. The datagram is handled on the
  // hub's receive thread, so the test waits on the condition variable for the callback.
  viewer.send_to(live.hub.local_port(), frame({0x05, 0x01, 0x64, 0x00, 0x00, 0x00, 0x9C, 0xFF}));
  {
    std::unique_lock lock(live.mutex);
    EXPECT_TRUE(live.moved.wait_for(lock, 5s, [&] { return !live.speeds.empty(); }));
  }
  EXPECT_EQ(live.speeds, std::vector<GimbalSpeed>{(GimbalSpeed{1, 100, 0, -100})});

  const Bytes hello = frame({0x00});
  log_lines.take_err();
  // A hello that claims the hub's own address and port is dropped, with no log line and no client
  // counted.
  live.hub.handle_client_datagram(hello.data(), hello.size(), "127.0.0.1", live.hub.local_port(), 1000);
  EXPECT_EQ(log_lines.take_err(), "");
  live.hub.expire_clients(1000);
  EXPECT_EQ(live.status.client_count, 0);

  StatusBlock status{};
  auto second = std::make_unique<ClientHub>(status, nullptr, 0);
  log_lines.take_err();
  // The live hub already holds this port, so a second hub cannot open it and reports fail.
  EXPECT_EQ(second->init_network(live.hub.local_port(), "127.0.0.1"), -1);
  EXPECT_EQ(log_lines.take_err(), "Init network... fail\n");
}

TEST(ClientHubNetwork, BroadcastFramesAndNumbersEveryMessage) {
  LiveHub& live = LiveHub::open();
  const Bytes version = {0x0B, 0x00, 0x03, 0x07, 0x02, 0x00, 0x00};
  live.hub.broadcast(version.data(), version.size(), kFlagMessage);  // nobody listening: numbers 0 and 1
  live.hub.broadcast(version.data(), version.size(), kFlagMessage);

  UdpPeer first;
  UdpPeer second;
  live.hub.register_client("127.0.0.1", first.local_port(), false, 1000);
  live.hub.register_client("127.0.0.1", second.local_port(), true, 1000);

  live.hub.broadcast(version.data(), version.size(), kFlagMessage);
  // Byte 0 is the magic 0x42 and byte 1 the flag 0x00 of kFlagMessage. Bytes 4 to 7 hold the
  // sequence number 2, after the two unheard broadcasts took 0 and 1, and the remaining header
  // bytes are zero.
  const Bytes expected = {0x42, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x0B, 0x00, 0x03, 0x07, 0x02, 0x00, 0x00};
  EXPECT_EQ(first.receive(5s), expected);
  EXPECT_EQ(second.receive(5s), expected) << "data-only clients get every message";

  // Too long for the frame: dropped, its number used up.
  const Bytes oversized(kMaxBroadcastPayload + 1, 0xEE);
  live.hub.broadcast(oversized.data(), oversized.size(), kFlagVideo);

  const Bytes largest(kMaxBroadcastPayload, 0x99);
  // Number 3 went to the dropped message, so this one carries 4 and flag byte 0x01 for kFlagVideo,
  // and fills the whole frame buffer.
  live.hub.broadcast(largest.data(), largest.size(), kFlagVideo);
  std::optional<Bytes> received = first.receive(5s);
  ASSERT_TRUE(received.has_value());
  ASSERT_EQ(received->size(), kFrameBufferSize);
  EXPECT_EQ(Bytes(received->begin(), received->begin() + 12),
            (Bytes{0x42, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Bytes(received->begin() + 12, received->end()), largest);
}

// A client that leaves frees its entry in the middle of the table; the
// broadcast passes over the free entry and still reaches every client after it.
TEST(ClientHubNetwork, BroadcastReachesEveryClientPastAFreeEntry) {
  LiveHub& live = LiveHub::open();
  UdpPeer first, leaving, middle, last;
  for (const UdpPeer* peer : {&first, &leaving, &middle, &last})
    live.hub.register_client("127.0.0.1", peer->local_port(), false, 1000);
  const Bytes goodbye = frame({0x01});
  // The goodbye frees the second of four entries, leaving a gap before middle and last.
  live.hub.handle_client_datagram(goodbye.data(), goodbye.size(), "127.0.0.1", leaving.local_port(), 1000);

  const Bytes version = {0x0B, 0x00, 0x03, 0x07, 0x02, 0x00, 0x00};
  live.hub.broadcast(version.data(), version.size(), kFlagMessage);
  for (const UdpPeer* peer : {&first, &middle, &last}) {
    const std::optional<Bytes> received = peer->receive(2s);
    ASSERT_TRUE(received.has_value()) << "client on port " << peer->local_port();
    EXPECT_EQ(Bytes(received->begin() + kFrameHeaderSize, received->end()), version);
  }
  // The others have already received the message, so a short wait is enough to show the removed
  // client got nothing.
  EXPECT_FALSE(leaving.receive(100ms).has_value());
}

}  // namespace
