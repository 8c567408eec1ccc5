#include "webview/web_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <boost/asio/post.hpp>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_capture.h"

using namespace std::chrono_literals;

namespace {

LogCapture log_lines;

// A plain TCP client on the loopback, with a receive time-out.
class Client {
 public:
  explicit Client(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return connected_; }
  void send(const std::string& text) const { (void)::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }
  // The answer's head and what came with it, up to the first blank line.
  std::string head() const {
    std::string text;
    char c;
    while (text.find("\r\n\r\n") == std::string::npos && recv(fd_, &c, 1, 0) == 1) text += c;
    return text;
  }
  // The first bytes that come, up to size.
  std::string some(size_t size) const {
    std::string text(size, '\0');
    const ssize_t got = recv(fd_, text.data(), size, 0);
    return text.substr(0, got > 0 ? static_cast<size_t>(got) : 0);
  }
  // Reads until the server ends the connection.
  void drain() const {
    while (!some(256).empty()) {
    }
  }
  std::string status_line() const {
    const std::string text = head();
    return text.substr(0, text.find("\r\n"));
  }
  // Ends the connection with a reset, as a phone that vanishes does at worst.
  void reset() {
    linger abort{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string request(const char* method, const char* target) {
  return std::string(method) + " " + target + " HTTP/1.1\r\nHost: box\r\n\r\n";
}

std::string upgrade(const char* host, const char* origin) {
  std::string text = std::string("GET /ws HTTP/1.1\r\nHost: ") + host +
                     "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  if (origin != nullptr) text += std::string("Origin: ") + origin + "\r\n";
  return text + "\r\n";
}

// webview's server on an ephemeral loopback port, its event loop on a thread
// of its own; everything the test does to the server goes through run().
class WebServerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(server.listen("127.0.0.1", 0), 0);
    loop = std::thread([this] { io.run(); });
  }
  void TearDown() override {
    io.stop();
    loop.join();
  }
  template <class F>
  void run(F f) {
    std::atomic<bool> done = false;
    boost::asio::post(io, [&] {
      f();
      done = true;
    });
    while (!done) std::this_thread::sleep_for(1ms);
  }
  bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
      bool holds = false;
      run([&] { holds = condition(); });
      if (holds) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work = boost::asio::make_work_guard(io);
  Fanout fanout;
  int closes = 0;
  std::vector<std::string> texts;
  WebServer server{io, fanout,
                   {[this](Browser&, std::string_view text) { texts.emplace_back(text); },
                    [this](Browser&) { ++closes; }}};
  std::thread loop;
};

TEST_F(WebServerTest, AnswersOnlyTheMethodsThePageNeeds) {
  struct Case {
    const char* method;
    const char* target;
    const char* status;
  };
  constexpr Case kCases[] = {
      {"GET", "/", "HTTP/1.1 200 OK"},           {"HEAD", "/app.js", "HTTP/1.1 200 OK"},
      {"GET", "/../etc/passwd", "HTTP/1.1 404 Not Found"},
      {"POST", "/", "HTTP/1.1 405 Method Not Allowed"},
      {"PUT", "/index.html", "HTTP/1.1 405 Method Not Allowed"},
      {"DELETE", "/", "HTTP/1.1 405 Method Not Allowed"},
      {"OPTIONS", "/", "HTTP/1.1 405 Method Not Allowed"},
  };
  for (const Case& c : kCases) {
    Client client(server.port());
    client.send(request(c.method, c.target));
    EXPECT_EQ(client.status_line(), c.status) << c.method << " " << c.target;
  }
}

// A page from anywhere else that the user opens must not drive the camera
// through the user's browser: only the box's own page, or a client that is
// no browser (no Origin), gets a WebSocket.
TEST_F(WebServerTest, WebSocketOnlyFromTheBoxsOwnPage) {
  struct Case {
    const char* host;
    const char* origin;
    const char* status;
  };
  constexpr Case kCases[] = {
      {"pocket.local", "http://pocket.local", "HTTP/1.1 101 Switching Protocols"},
      {"192.168.4.1:8080", "http://192.168.4.1:8080", "HTTP/1.1 101 Switching Protocols"},
      {"Pocket.Local", "https://pocket.local", "HTTP/1.1 101 Switching Protocols"},
      {"pocket.local", nullptr, "HTTP/1.1 101 Switching Protocols"},
      {"pocket.local", "http://evil.example", "HTTP/1.1 403 Forbidden"},
      {"pocket.local", "http://pocket.local:8080", "HTTP/1.1 403 Forbidden"},
      {"pocket.local", "http://pocket.local.evil.example", "HTTP/1.1 403 Forbidden"},
      {"pocket.local", "null", "HTTP/1.1 403 Forbidden"},
      {"", "http://", "HTTP/1.1 403 Forbidden"},
  };
  for (const Case& c : kCases) {
    Client client(server.port());
    client.send(upgrade(c.host, c.origin));
    EXPECT_EQ(client.status_line(), c.status) << c.host << " from " << (c.origin ? c.origin : "(no Origin)");
  }
}

TEST_F(WebServerTest, ConnectionsOverTheLimitAreTurnedAwayPolitely) {
  std::vector<std::unique_ptr<Client>> held;
  for (size_t i = 0; i < WebServer::kMaxConnections; ++i) held.push_back(std::make_unique<Client>(server.port()));
  ASSERT_TRUE(held.back()->connected());
  held.back()->send(request("GET", "/"));
  EXPECT_EQ(held.back()->status_line(), "HTTP/1.1 200 OK") << "the last place is served";

  Client refused(server.port());
  const std::string answer = refused.head();
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 503 Service Unavailable");

  held.front()->reset();  // a place frees up once the server has seen it go
  std::string status;
  for (int attempt = 0; attempt < 100 && status != "HTTP/1.1 200 OK"; ++attempt) {
    Client next(server.port());
    next.send(request("GET", "/"));
    status = next.status_line();
  }
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
}

// Out of descriptors, the accept must wait instead of failing again and again
// on one core; once descriptors are free the waiting connection is served.
TEST_F(WebServerTest, AcceptBacksOffWhenOutOfDescriptors) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Every descriptor number the process may use is taken, the last by the
  // client: the server's accept of its connection fails with EMFILE.
  rlimit tight = saved;
  tight.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> placeholders;
  for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) placeholders.push_back(fd);
  ASSERT_FALSE(placeholders.empty());
  close(placeholders.back());
  placeholders.pop_back();
  Client waiting(server.port());
  std::this_thread::sleep_for(600ms);
  // Descriptors back before anything else runs here: UndefinedBehaviorSanitizer
  // needs one for its checks of member calls, and takes none as a fault.
  for (int fd : placeholders) close(fd);
  size_t failed = 0;
  run([&] { failed = server.failed_accepts(); });
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(waiting.connected());
  EXPECT_GE(failed, 1u);
  EXPECT_LE(failed, 600 / WebServer::kAcceptRetry.count() + 2) << "the accept spun";
  EXPECT_NE(log_lines.take_err().find("webview: accept: "), std::string::npos);

  waiting.send(request("GET", "/"));
  EXPECT_EQ(waiting.status_line(), "HTTP/1.1 200 OK") << "served once descriptors are free";
}

// Each failure that ends a connection is logged once, saying what failed,
// with whom and why; the ordinary ends of a browser's session (the page
// closes, the browser vanishes, the page has loaded) say nothing.
TEST_F(WebServerTest, FailuresAreLoggedOnceOrdinaryEndsAreNot) {
  struct Case {
    const char* what;
    std::string first;  // sent at once; its answer is read
    std::string then;   // sent after the answer
    bool reset;         // the client ends with a reset instead of a close
    bool closing;       // webview closes the WebSocket: the client answers its close frame, as a browser does
    const char* line;   // the line's start, or nullptr for none
  };
  const std::string websocket = upgrade("box", nullptr);
  const std::string close_frame("\x88\x80\0\0\0\0", 6);  // masked, no status
  const Case cases[] = {
      {"the page closes its WebSocket", websocket, close_frame, false, false, nullptr},
      {"the browser vanishes", websocket, "", true, false, nullptr},
      {"the page has loaded", request("GET", "/"), "", false, false, nullptr},
      {"a message over 8 KiB", websocket, std::string("\x81\xFE\x23\x28\0\0\0\0", 8), false, true,
       "webview: reading from browser 127.0.0.1:"},
      {"an unmasked frame", websocket, "\x81\x02hi", false, true, "webview: reading from browser 127.0.0.1:"},
      {"a request that is no HTTP", "\x01\x02 / HTTP/1.1\r\n\r\n", "", false, false,
       "webview: HTTP request from 127.0.0.1:"},
      {"a handshake without its key",
       "GET /ws HTTP/1.1\r\nHost: box\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n\r\n",
       "", false, false, "webview: WebSocket handshake with 127.0.0.1:"},
  };
  for (const Case& c : cases) {
    log_lines.take_err();
    {
      Client client(server.port());
      client.send(c.first);
      client.head();
      client.send(c.then);
      if (c.closing && client.some(256).rfind("\x88", 0) == 0) client.send(close_frame);
      if (c.reset) client.reset();
      else if (c.first == websocket) client.drain();
    }
    ASSERT_TRUE(eventually([&] { return server.connections() == 0; })) << c.what;
    const std::string lines = log_lines.take_err();
    if (c.line == nullptr) {
      EXPECT_EQ(lines, "") << c.what;
    } else {
      EXPECT_EQ(lines.rfind(c.line, 0), 0u) << c.what << ": " << lines;
      EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << c.what << ": " << lines;
    }
  }
}

// However a browser goes (its reads and a pending write both fail), its
// session leaves the fan-out and is reported closed exactly once.
TEST_F(WebServerTest, BrowserThatVanishesMidWriteIsClosedOnce) {
  Client browser(server.port());
  browser.send(upgrade("box", nullptr));
  ASSERT_EQ(browser.status_line(), "HTTP/1.1 101 Switching Protocols");
  ASSERT_TRUE(eventually([&] { return fanout.browsers() == 1; }));
  // More than the sockets hold: a write stays pending while the browser does not read.
  run([&] {
    for (int i = 0; i < 400; ++i) fanout.publish_state("note", std::string(8000, 'x'), false, 0);
  });
  std::this_thread::sleep_for(100ms);
  browser.reset();
  ASSERT_TRUE(eventually([&] { return fanout.browsers() == 0 && closes > 0; }));
  std::this_thread::sleep_for(100ms);
  run([] {});
  EXPECT_EQ(closes, 1);
}

}  // namespace
