// The browsers' side: HTTP for the embedded page and a WebSocket at "/ws" for
// each open page (Boost.Beast on the program's one event loop thread). Every
// WebSocket is a Browser of the fan-out: it writes its queue one message at a
// time, video as binary frames and state as text frames, and hands each text
// frame it reads to the handler. A browser that sends something Beast cannot
// read (a bad frame, a message over 8 KiB) or that goes away is closed alone.
// Each failure that ends a connection is logged once, with the far end and
// the reason; the ordinary ends (a close, a reset, an idle HTTP connection
// timing out) are not.
//
// Bounds, so that a crowd or a hostile page cannot lock the box's own users
// out: at most kMaxConnections connections and kMaxBrowsers WebSockets (the
// rest get "503 Service Unavailable"); a WebSocket handshake is taken only
// from the box's own page (its Origin names the Host it was sent to) or from
// a client that sends no Origin (not a browser); when the process runs out of
// file descriptors the accept waits kAcceptRetry instead of spinning.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "webview/fanout.h"

struct BrowserHandlers {
  std::function<void(Browser&, std::string_view text)> on_text;
  std::function<void(Browser&)> on_close;  // once per browser, after it has left the fan-out
};

class WebServer {
 public:
  static constexpr size_t kMaxBrowsers = 64;
  // Each browser may hold a few HTTP connections beside its WebSocket.
  static constexpr size_t kMaxConnections = 128;
  static constexpr auto kAcceptRetry = std::chrono::milliseconds(250);

  WebServer(boost::asio::io_context& io, Fanout& fanout, BrowserHandlers handlers);

  // Listens on address:port and starts accepting. Returns -1 when the address
  // is bad or the port cannot be bound.
  int listen(const std::string& address, uint16_t port);
  uint16_t port() const;

  // Accepts that failed (out of descriptors, for example), for the log and tests.
  size_t failed_accepts() const { return failed_accepts_; }
  // Connections open now, HTTP and WebSocket.
  size_t connections() const { return *connections_; }

 private:
  void accept();
  void retry_accept(const boost::system::error_code& error);

  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  Fanout& fanout_;
  BrowserHandlers handlers_;
  // Open connections; shared with the sessions, which may outlive the server
  // while the event loop is torn down.
  std::shared_ptr<size_t> connections_ = std::make_shared<size_t>(0);
  size_t failed_accepts_ = 0;
  bool accept_failing_ = false;  // logged once until an accept succeeds again
  bool turning_away_ = false;    // logged once until a connection is taken again
};

// True when a WebSocket handshake with this Origin header, sent to this Host,
// comes from the box's own page (or from no browser at all: no Origin).
bool same_origin(std::string_view origin, std::string_view host);
