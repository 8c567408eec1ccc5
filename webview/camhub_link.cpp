/*
 * Talks to camhub over one UDP socket driven by an asio io_context. open parses the address, fixes
 * camhub's endpoint and starts a receive loop that hands camhub's datagrams to the handler. send,
 * keep_alive and goodbye write frames to that endpoint synchronously.
 */
#include "webview/camhub_link.h"

#include <boost/asio/ip/address.hpp>

#include "common/log.h"
#include "wire/client_wire.h"

namespace asio = boost::asio;

CamhubLink::CamhubLink(asio::io_context& io, DatagramHandler on_datagram)
    : socket_(io), buffer_(kMaxFrame), on_datagram_(std::move(on_datagram)) {}

int CamhubLink::open(const std::string& host, uint16_t port) {
  boost::system::error_code error;
  const auto address = asio::ip::make_address_v4(host, error);
  if (error) return -1;
  socket_.open(asio::ip::udp::v4(), error);
  if (error) return -1;
  camhub_ = {address, port};
  receive();
  return 0;
}

void CamhubLink::receive() {
  socket_.async_receive_from(asio::buffer(buffer_), sender_, [this](boost::system::error_code error, size_t length) {
    // A cancelled receive ends the loop; any other error only skips the datagram and re-arms it.
    if (error == asio::error::operation_aborted) return;
    // Only camhub's broadcasts count; a stray datagram from elsewhere is not relayed.
    if (!error && sender_ == camhub_) on_datagram_({buffer_.data(), length});
    receive();
  });
}

void CamhubLink::keep_alive(uint32_t now) {
  // Unsigned subtraction keeps the period right when the millisecond clock wraps; until a hello
  // has been sent, each call sends one.
  if (hello_sent_ && now - last_hello_ms_ < kHelloPeriodMs) return;
  send(make_hello());
  hello_sent_ = true;
  last_hello_ms_ = now;
}

void CamhubLink::send(std::span<const uint8_t> frame) {
  boost::system::error_code error;
  socket_.send_to(asio::buffer(frame.data(), frame.size()), camhub_, 0, error);
  // Send errors are logged and not returned to the caller.
  if (error) log_err("webview: send to camhub: %s\n", error.message().c_str());
}

void CamhubLink::goodbye() { send(make_goodbye()); }
