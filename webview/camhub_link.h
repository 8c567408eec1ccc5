// webview's one client registration at camhub (UDP port 4242): a hello every
// second, the browsers' commands and gimbal speeds sent on, every datagram
// camhub broadcasts handed to the fan-out, and a goodbye at the end. Runs on
// the program's one event loop thread, like everything else in webview.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class CamhubLink {
 public:
  using DatagramHandler = std::function<void(std::span<const uint8_t>)>;

  CamhubLink(boost::asio::io_context& io, DatagramHandler on_datagram);

  // Opens the socket towards camhub at host:port and starts receiving.
  // Returns -1 on a bad address or a socket failure.
  int open(const std::string& host, uint16_t port);

  // Sends a hello when none went out yet or a second has passed since the last.
  void keep_alive(uint32_t now);
  void send(std::span<const uint8_t> frame);
  void goodbye();

  static constexpr uint32_t kHelloPeriodMs = 1000;
  // A client frame is at most 65000 bytes (camhub's frame buffer).
  static constexpr size_t kMaxFrame = 65000;

 private:
  void receive();

  boost::asio::ip::udp::socket socket_;
  boost::asio::ip::udp::endpoint camhub_;
  boost::asio::ip::udp::endpoint sender_;
  std::vector<uint8_t> buffer_;
  DatagramHandler on_datagram_;
  bool hello_sent_ = false;
  uint32_t last_hello_ms_ = 0;
};
