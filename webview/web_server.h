// The browsers' side: HTTP for the embedded page and a WebSocket at "/ws" for
// each open page (Boost.Beast on the program's one event loop thread). Every
// WebSocket is a Browser of the fan-out: it writes its queue one message at a
// time, video as binary frames and state as text frames, and hands each text
// frame it reads to the handler. A browser that sends something Beast cannot
// read (a bad frame, a message over 8 KiB) or that goes away is closed alone.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "webview/fanout.h"

struct BrowserHandlers {
  std::function<void(Browser&, std::string_view text)> on_text;
  std::function<void(Browser&)> on_close;  // after the browser has left the fan-out
};

class WebServer {
 public:
  WebServer(boost::asio::io_context& io, Fanout& fanout, BrowserHandlers handlers);

  // Listens on address:port and starts accepting. Returns -1 when the address
  // is bad or the port cannot be bound.
  int listen(const std::string& address, uint16_t port);
  uint16_t port() const;

 private:
  void accept();

  boost::asio::ip::tcp::acceptor acceptor_;
  Fanout& fanout_;
  BrowserHandlers handlers_;
};
