// webview's way to studio's control port (UDP 127.0.0.1:8555): a browser's
// command goes out from a socket of its own, so that studio's answer, one
// datagram, comes back to that browser alone. studio answers at once; when it
// does not run, the loopback refuses the datagram at once too (ICMP port
// unreachable), and a studio that is frozen is given kAnswerTimeout.
// The browser is then told, as {"t":"studio","answer":{...studio's JSON...}}
// or {"t":"studio","error":"why"}. A browser that leaves is forgotten with its
// requests. Runs on the program's one event loop thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>

class Browser;

class StudioLink {
 public:
  using AnswerHandler = std::function<void(Browser&, std::string json)>;

  static constexpr auto kAnswerTimeout = std::chrono::seconds(2);
  // Requests waiting for an answer, for one browser and for all: each holds a
  // socket, so a page that floods cannot use up the descriptors.
  static constexpr size_t kMaxPerBrowser = 4;
  static constexpr size_t kMaxPending = 32;

  StudioLink(boost::asio::io_context& io, boost::asio::ip::udp::endpoint studio, AnswerHandler on_answer);

  void send(Browser& browser, std::string_view command);
  void forget(Browser& browser);

  size_t pending() const { return requests_.size(); }

 private:
  struct Request;
  void finish(const std::shared_ptr<Request>& request, std::string json);

  boost::asio::io_context& io_;
  boost::asio::ip::udp::endpoint studio_;
  AnswerHandler on_answer_;
  std::list<std::shared_ptr<Request>> requests_;
};
