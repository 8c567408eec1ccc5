#include "webview/web_server.h"

#include <boost/asio/ip/address.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>

#include "common/log.h"
#include "webview/web_assets.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kHttpTimeout = std::chrono::seconds(30);
constexpr size_t kMaxBrowserMessage = 8192;
// Beast pings an idle browser after half of this and closes it when the ping
// goes unanswered: a phone that walked out of Wi-Fi range is gone within it.
constexpr auto kIdleTimeout = std::chrono::seconds(10);

class WebSocketSession : public Browser, public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(tcp::socket socket, Fanout& fanout, const BrowserHandlers& handlers)
      : socket_(std::move(socket)), fanout_(fanout), handlers_(handlers) {}

  void start(http::request<http::string_body> request) {
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.idle_timeout = kIdleTimeout;
    timeouts.keep_alive_pings = true;
    socket_.set_option(timeouts);
    socket_.read_message_max(kMaxBrowserMessage);
    socket_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, "webview"); }));
    socket_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
      if (error) return;
      self->joined_ = true;
      self->fanout_.add(*self);
      self->read();
    });
  }

  void wake() override {
    if (!writing_ && !closed_) write_next();
  }

  void drop() override {
    log_err("webview: browser does not read, closing it\n");
    finish();
  }

 private:
  void read() {
    socket_.async_read(incoming_, [self = shared_from_this()](beast::error_code error, size_t) {
      if (error) return self->finish();
      if (self->socket_.got_text()) {
        const auto data = self->incoming_.cdata();
        self->handlers_.on_text(*self, {static_cast<const char*>(data.data()), data.size()});
      }
      self->incoming_.clear();
      if (!self->closed_) self->read();
    });
  }

  void write_next() {
    if (queue().empty()) return;
    writing_ = true;
    const OutboundMessage& message = queue().front();
    socket_.binary(message.binary);
    // The queue keeps the message alive until the write is done.
    socket_.async_write(asio::buffer(*message.bytes), [self = shared_from_this()](beast::error_code error, size_t) {
      self->writing_ = false;
      if (error) return self->finish();
      self->queue().pop();
      self->wake();
    });
  }

  // Leaves the fan-out once, whatever ended the session; the pending
  // operations end with errors and release their hold on the session.
  void finish() {
    if (closed_) return;
    closed_ = true;
    if (joined_) {
      fanout_.remove(*this);
      handlers_.on_close(*this);
    }
    beast::error_code ignored;
    beast::get_lowest_layer(socket_).shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(socket_).close(ignored);
  }

  websocket::stream<tcp::socket> socket_;
  Fanout& fanout_;
  const BrowserHandlers& handlers_;
  beast::flat_buffer incoming_;
  bool joined_ = false, writing_ = false, closed_ = false;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, Fanout& fanout, const BrowserHandlers& handlers)
      : stream_(std::move(socket)), fanout_(fanout), handlers_(handlers) {}

  void read() {
    request_ = {};
    stream_.expires_after(kHttpTimeout);
    http::async_read(stream_, buffer_, request_, [self = shared_from_this()](beast::error_code error, size_t) {
      if (error) return;
      self->answer();
    });
  }

 private:
  void answer() {
    if (websocket::is_upgrade(request_)) {
      if (request_.target() == "/ws") {
        stream_.expires_never();
        std::make_shared<WebSocketSession>(stream_.release_socket(), fanout_, handlers_)->start(std::move(request_));
      }
      return;  // an upgrade elsewhere: the connection is dropped
    }
    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(request_.version());
    response->keep_alive(request_.keep_alive());
    response->set(http::field::server, "webview");
    const WebAsset* asset = find_web_asset({request_.target().data(), request_.target().size()});
    if (request_.method() != http::verb::get && request_.method() != http::verb::head) {
      response->result(http::status::method_not_allowed);
      response->set(http::field::content_type, "text/plain");
      response->body() = "GET only\n";
    } else if (asset == nullptr) {
      response->result(http::status::not_found);
      response->set(http::field::content_type, "text/plain");
      response->body() = "not found\n";
    } else {
      response->result(http::status::ok);
      response->set(http::field::content_type, std::string(asset->content_type));
      response->set(http::field::cache_control, "no-cache");
      response->body() = std::string(asset->body);
    }
    response->prepare_payload();
    if (request_.method() == http::verb::head) response->body().clear();
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code error, size_t) {
                        if (error || !response->keep_alive()) {
                          beast::error_code ignored;
                          self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                          return;
                        }
                        self->read();
                      });
  }

  beast::tcp_stream stream_;
  Fanout& fanout_;
  const BrowserHandlers& handlers_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
};

}  // namespace

WebServer::WebServer(asio::io_context& io, Fanout& fanout, BrowserHandlers handlers)
    : acceptor_(io), fanout_(fanout), handlers_(std::move(handlers)) {}

int WebServer::listen(const std::string& address, uint16_t port) {
  beast::error_code error;
  const auto ip = asio::ip::make_address(address, error);
  if (error) return -1;
  const tcp::endpoint endpoint(ip, port);
  acceptor_.open(endpoint.protocol(), error);
  if (!error) acceptor_.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor_.bind(endpoint, error);
  if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    log_err("webview: listen on %s:%u: %s\n", address.c_str(), port, error.message().c_str());
    return -1;
  }
  accept();
  return 0;
}

uint16_t WebServer::port() const { return acceptor_.local_endpoint().port(); }

void WebServer::accept() {
  acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
    if (!error) {
      socket.set_option(tcp::no_delay(true), error);
      std::make_shared<HttpSession>(std::move(socket), fanout_, handlers_)->read();
    }
    accept();
  });
}
