/*
 * Tests StudioLink, which sends a browser's studio text command as a UDP datagram to studio's
 * endpoint and passes each outcome to a callback together with the browser that asked. FakeStudio
 * plays studio on a loopback socket and answers one datagram per call. The fixture runs the
 * io_context in short slices until the callback has been called often enough. The tests cover
 * routing answers, answers that are not JSON objects, studio not running, a browser that has left,
 * and the per-browser limit.
 */
#include "webview/studio_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/ip/address_v4.hpp>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "webview/fanout.h"

using namespace std::chrono_literals;
using udp = boost::asio::ip::udp;

namespace {

// A Browser with no behaviour; the tests only need distinct objects whose addresses StudioLink can
// report back.
class PageOf : public Browser {
 public:
  void wake() override {}
  void drop() override {}
};

// studio's side of the control port, on an ephemeral loopback port: it
// answers each datagram with what the test sets, or not at all.
class FakeStudio {
 public:
  // Binding to port 0 lets the kernel choose the port, which getsockname reads back. The 5-second
  // receive timeout makes answer() give up instead of blocking the test forever.
  FakeStudio() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    timeval limit{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~FakeStudio() { close(); }
  // Can be called before the destructor to make studio absent. Setting fd_ to -1 makes the
  // destructor's later call do nothing.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  udp::endpoint endpoint() const { return {boost::asio::ip::address_v4::loopback(), port_}; }

  // Takes one command and answers it; returns the command.
  std::string answer(const std::string& reply) {
    char buffer[2048];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    // On a timeout or error nothing is answered and the empty string is returned.
    if (got < 0) return "";
    // Replies to the sender's address, so the answer reaches the socket that sent that command.
    sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    return {buffer, static_cast<size_t>(got)};
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

struct Told {
  Browser* browser;
  std::string json;
};

class StudioLinkTest : public testing::Test {
 protected:
  // Runs the loop until something is told or the limit passes.
  void run_until_told(size_t count) {
    // At most 500 slices of 10 ms, about 5 s. restart is needed because a run that ran out of work
    // leaves the context stopped.
    for (int i = 0; i < 500 && told.size() < count; ++i) {
      io.restart();
      io.run_for(10ms);
    }
  }

  boost::asio::io_context io;
  FakeStudio studio;
  std::vector<Told> told;
  // Declared after io and studio, so both exist when the link is built from them. Each report is
  // appended to told in arrival order.
  StudioLink link{io, studio.endpoint(), [this](Browser& browser, std::string json) {
                    told.push_back({&browser, std::move(json)});
                  }};
  PageOf first, second;
};

TEST_F(StudioLinkTest, EachAnswerGoesToTheBrowserThatAsked) {
  link.send(first, "preset recall 3");
  link.send(second, "status");
  // studio answers in the order it is asked; each answer goes back on its own socket.
  EXPECT_EQ(studio.answer(R"({"recall":"turning"})"), "preset recall 3");
  EXPECT_EQ(studio.answer(R"({"error":"unknown command"})"), "status");
  run_until_told(2);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].browser, &first);
  EXPECT_EQ(told[0].json, R"({"t":"studio","answer":{"recall":"turning"}})");
  EXPECT_EQ(told[1].browser, &second);
  EXPECT_EQ(told[1].json, R"({"t":"studio","answer":{"error":"unknown command"}})");
  // Both commands were answered, so none are still waiting.
  EXPECT_EQ(link.pending(), 0u);
}

TEST_F(StudioLinkTest, AnAnswerThatIsNoJsonObjectIsNotPassedOn) {
  link.send(first, "status");
  // An array followed by markup is not passed on; the page gets an error message instead.
  studio.answer(R"(["a"]<script>)");
  run_until_told(1);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].json, R"({"t":"studio","error":"studio's answer is not JSON"})");
}

TEST_F(StudioLinkTest, WithoutStudioThePageIsToldSo) {
  // The socket is closed before anything is sent, so no answer can ever come.
  studio.close();
  link.send(first, "status");
  run_until_told(1);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].json, R"({"t":"studio","error":"studio is not running on this box"})");
  EXPECT_EQ(link.pending(), 0u);
}

TEST_F(StudioLinkTest, ABrowserThatLeftIsToldNothing) {
  link.send(first, "status");
  // Forgetting the browser drops its waiting command, so studio's later answer is discarded and
  // nothing stays pending.
  link.forget(first);
  studio.answer("{}");
  run_until_told(1);
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(link.pending(), 0u);
}

TEST_F(StudioLinkTest, AFloodingPageIsToldBusy) {
  for (size_t i = 0; i < StudioLink::kMaxPerBrowser; ++i) link.send(first, "status");
  // The limit is checked at once: told has its entry without the loop ever running.
  link.send(first, "status");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].json, R"({"t":"studio","error":"busy: earlier studio commands still wait for an answer"})");
  link.send(second, "status");
  // The limit counts per browser, so the second page's command is still accepted alongside the
  // first page's kMaxPerBrowser commands.
  EXPECT_EQ(link.pending(), StudioLink::kMaxPerBrowser + 1) << "another page is not held up";
}

}  // namespace
