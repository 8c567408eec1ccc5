#include "webview/web_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <boost/asio/ip/address.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "common/clock.h"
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
// Unsent bytes the kernel may hold for one browser. Without a bound a slow
// link lets megabytes of video wait in the socket, seconds behind, where the
// queue's time bound cannot see them; with it they wait in the queue.
constexpr int kUnsentLowWater = 16 * 1024;
constexpr std::string_view kBusy =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 31\r\n"
    "Retry-After: 5\r\nConnection: close\r\n\r\ntoo many connections, try again\n";

// The ordinary ends of a connection, not worth a line each time: the browser
// closed it (a WebSocket close, the end of the TCP stream, or the reset that a
// closed tab or a phone leaving Wi-Fi may send), or webview closed it itself
// and the operations under way ended aborted.
bool ordinary_end(const beast::error_code& error) {
  return error == websocket::error::closed || error == http::error::end_of_stream || error == asio::error::eof ||
         error == asio::error::connection_reset || error == asio::error::broken_pipe ||
         error == asio::error::operation_aborted;
}

// "address:port" of the far end, named in the log lines of its connection.
std::string peer_name(const tcp::socket& socket) {
  beast::error_code error;
  const tcp::endpoint peer = socket.remote_endpoint(error);
  // A connection already reset has no far end to name: the line says so.
  if (error) return "(gone)";
  return peer.address().to_string() + ":" + std::to_string(peer.port());
}

// The one line for a failure that ends a connection: what failed, with whom, why.
void log_failure(const char* what, const std::string& peer, const beast::error_code& error) {
  if (ordinary_end(error)) return;
  log_err("webview: %s %s: %s\n", what, peer.c_str(), error.message().c_str());
}

// Holds one of the server's connection places for as long as a session lives.
class Seat {
 public:
  explicit Seat(std::shared_ptr<size_t> count) : count_(std::move(count)) { ++*count_; }
  ~Seat() { --*count_; }
  Seat(const Seat&) = delete;
  Seat& operator=(const Seat&) = delete;

 private:
  std::shared_ptr<size_t> count_;
};

class WebSocketSession : public Browser, public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(tcp::socket socket, std::string peer, std::unique_ptr<Seat> seat, Fanout& fanout,
                   const BrowserHandlers& handlers)
      : socket_(std::move(socket)), peer_(std::move(peer)), seat_(std::move(seat)), fanout_(fanout), handlers_(handlers) {}

  void start(http::request<http::string_body> request) {
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.idle_timeout = kIdleTimeout;
    timeouts.keep_alive_pings = true;
    socket_.set_option(timeouts);
    socket_.read_message_max(kMaxBrowserMessage);
    const int low_water = kUnsentLowWater;
    // A kernel without TCP_NOTSENT_LOWAT only makes the bound looser: ignored.
    (void)setsockopt(beast::get_lowest_layer(socket_).native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &low_water,
                     sizeof low_water);
    socket_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, "webview"); }));
    socket_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
      if (error) return self->end("WebSocket handshake with", error);
      self->joined_ = true;
      self->fanout_.add(*self, now_ms());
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
      if (error) return self->end("reading from browser", error);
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
    // Taken off the queue, so that dropping late video never touches it;
    // kept here until the write is done.
    writing_message_ = queue().take();
    socket_.binary(writing_message_.binary);
    socket_.async_write(asio::buffer(*writing_message_.bytes), [self = shared_from_this()](beast::error_code error, size_t) {
      self->writing_ = false;
      self->writing_message_ = {};
      if (error) return self->end("writing to browser", error);
      self->wake();
    });
  }

  // The failure that ends the session is logged; those of the operations
  // that were still under way come after it and are its consequence.
  void end(const char* what, const beast::error_code& error) {
    if (!closed_) log_failure(what, peer_, error);
    finish();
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
    // Either fails only when the far end has already gone, which is the end wanted.
    beast::error_code ignored;
    beast::get_lowest_layer(socket_).shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(socket_).close(ignored);
  }

  websocket::stream<tcp::socket> socket_;
  const std::string peer_;
  std::unique_ptr<Seat> seat_;
  Fanout& fanout_;
  const BrowserHandlers& handlers_;
  beast::flat_buffer incoming_;
  OutboundMessage writing_message_;
  bool joined_ = false, writing_ = false, closed_ = false;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::unique_ptr<Seat> seat, Fanout& fanout, const BrowserHandlers& handlers)
      : peer_(peer_name(socket)), stream_(std::move(socket)), seat_(std::move(seat)), fanout_(fanout), handlers_(handlers) {}

  void read() {
    request_ = {};
    stream_.expires_after(kHttpTimeout);
    http::async_read(stream_, buffer_, request_, [self = shared_from_this()](beast::error_code error, size_t) {
      // A browser keeps an idle connection open for its next request: its
      // time-out is the ordinary end of that connection.
      if (error == beast::error::timeout) return;
      if (error) return log_failure("HTTP request from", self->peer_, error);
      self->answer();
    });
  }

 private:
  void answer() {
    const bool get = request_.method() == http::verb::get, head = request_.method() == http::verb::head;
    if (websocket::is_upgrade(request_) && get && request_.target() == "/ws") {
      const auto origin = request_[http::field::origin], host = request_[http::field::host];
      if (!same_origin({origin.data(), origin.size()}, {host.data(), host.size()})) {
        log_err("webview: refused a WebSocket from %s: page of %.*s, not of this box\n", peer_.c_str(),
                static_cast<int>(origin.size()), origin.data());
        return respond(http::status::forbidden, "WebSocket only from this box's own page\n", false);
      }
      if (fanout_.browsers() >= WebServer::kMaxBrowsers) {
        log_err("webview: refused a WebSocket from %s: %zu browsers already\n", peer_.c_str(), fanout_.browsers());
        return respond(http::status::service_unavailable, "too many browsers, try again\n", false);
      }
      stream_.expires_never();
      std::make_shared<WebSocketSession>(stream_.release_socket(), peer_, std::move(seat_), fanout_, handlers_)
          ->start(std::move(request_));
      return;
    }
    if (!get && !head) return respond(http::status::method_not_allowed, "GET only\n", request_.keep_alive());
    const WebAsset* asset = find_web_asset({request_.target().data(), request_.target().size()});
    if (asset == nullptr) return respond(http::status::not_found, "not found\n", request_.keep_alive());
    auto response = make_response(http::status::ok, request_.keep_alive());
    response->set(http::field::content_type, std::string(asset->content_type));
    response->set(http::field::cache_control, "no-cache");
    response->body() = std::string(asset->body);
    send(std::move(response));
  }

  std::shared_ptr<http::response<http::string_body>> make_response(http::status status, bool keep_alive) {
    auto response = std::make_shared<http::response<http::string_body>>(status, request_.version());
    response->keep_alive(keep_alive);
    response->set(http::field::server, "webview");
    return response;
  }

  void respond(http::status status, const char* text, bool keep_alive) {
    auto response = make_response(status, keep_alive);
    response->set(http::field::content_type, "text/plain");
    if (status == http::status::method_not_allowed) response->set(http::field::allow, "GET, HEAD");
    response->body() = text;
    send(std::move(response));
  }

  void send(std::shared_ptr<http::response<http::string_body>> response) {
    response->prepare_payload();
    if (request_.method() == http::verb::head) response->body().clear();
    http::async_write(stream_, *response, [self = shared_from_this(), response](beast::error_code error, size_t) {
      if (error) log_failure("HTTP answer to", self->peer_, error);
      if (error || !response->keep_alive()) {
        // Fails only when the far end has already gone, which is the end wanted.
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->read();
    });
  }

  const std::string peer_;
  beast::tcp_stream stream_;
  std::unique_ptr<Seat> seat_;
  Fanout& fanout_;
  const BrowserHandlers& handlers_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
};

// A connection over the limit is told so at once and closed; the answer fits
// an empty socket buffer, so the write does not wait.
void turn_away(tcp::socket& socket) {
  // A failure here only loses the answer to a connection refused anyway.
  beast::error_code ignored;
  socket.non_blocking(true, ignored);
  socket.write_some(asio::buffer(kBusy), ignored);
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace

bool same_origin(std::string_view origin, std::string_view host) {
  if (origin.empty()) return true;
  // Schemes and host names compare without regard to case.
  const auto same_text = [](std::string_view a, std::string_view b) {
    return beast::iequals(beast::string_view(a.data(), a.size()), beast::string_view(b.data(), b.size()));
  };
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!host.empty() && origin.size() == scheme.size() + host.size() &&
        same_text(origin.substr(0, scheme.size()), scheme) && same_text(origin.substr(scheme.size()), host))
      return true;
  }
  return false;
}

WebServer::WebServer(asio::io_context& io, Fanout& fanout, BrowserHandlers handlers)
    : acceptor_(io), retry_(io), fanout_(fanout), handlers_(std::move(handlers)) {}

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
    if (error == asio::error::operation_aborted) return;
    if (error) return retry_accept(error);
    accept_failing_ = false;
    if (*connections_ >= kMaxConnections) {
      if (!turning_away_) log_err("webview: %zu connections open, turning new ones away\n", *connections_);
      turning_away_ = true;
      turn_away(socket);
    } else {
      turning_away_ = false;
      // Without it the small state messages only wait a little longer: ignored.
      socket.set_option(tcp::no_delay(true), error);
      std::make_shared<HttpSession>(std::move(socket), std::make_unique<Seat>(connections_), fanout_, handlers_)
          ->read();
    }
    accept();
  });
}

// Out of file descriptors (EMFILE, ENFILE) the pending connection stays in
// the backlog and the accept fails again at once: accepting again straight
// away would spin a core. Waiting lets sessions end and free descriptors.
void WebServer::retry_accept(const boost::system::error_code& error) {
  ++failed_accepts_;
  if (!accept_failing_)
    log_err("webview: accept: %s; retrying every %lld ms\n", error.message().c_str(),
            static_cast<long long>(kAcceptRetry.count()));
  accept_failing_ = true;
  retry_.expires_after(kAcceptRetry);
  retry_.async_wait([this](boost::system::error_code wait_error) {
    if (!wait_error) accept();
  });
}
