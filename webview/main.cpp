// webview: the web viewer of the box. It joins camhub as one viewer client on
// UDP port 4242 and serves browsers the page, the live video and the controls:
//   webview [--port 8080] [--bind 0.0.0.0] [--camhub 127.0.0.1]
// The browsers' count does not matter to camhub: webview is one entry of its
// ten-client table and camhub pays its 1 ms pause per broadcast once for it.
// The page's preset buttons and streaming panel go to studio's control port
// on 127.0.0.1:8555, each answer back to the browser that asked.
// Everything runs on one event loop thread, so nothing here takes a lock.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "protocol/ports.h"
#include "common/clock.h"
#include "common/log.h"
#include "webview/browser_command.h"
#include "webview/camhub_link.h"
#include "webview/fanout.h"
#include "webview/gimbal_guard.h"
#include "webview/page_choices.h"
#include "webview/studio_link.h"
#include "webview/web_server.h"
#include "wire/client_wire.h"

namespace asio = boost::asio;

namespace {

constexpr uint16_t kDefaultWebPort = 8080;
// Often enough to stop a silent browser's gimbal move within GimbalGuard::kSilenceMs.
constexpr auto kTick = std::chrono::milliseconds(250);
// Gimbal speeds go as viewers send them: mode 1 is the one camhub acts on.
constexpr uint8_t kSpeedMode = 1;

struct Options {
  uint16_t port = kDefaultWebPort;
  std::string bind = "0.0.0.0";
  std::string camhub = "127.0.0.1";
};

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--port") {
      char* end = nullptr;
      const unsigned long port = std::strtoul(value.c_str(), &end, 10);
      if (*end != '\0' || port > 0xFFFF) return false;
      options.port = static_cast<uint16_t>(port);
    } else if (name == "--bind") {
      options.bind = value;
    } else if (name == "--camhub") {
      options.camhub = value;
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

class WebViewer {
 public:
  WebViewer(asio::io_context& io)
      : io_(io),
        camhub_(io, [this](std::span<const uint8_t> datagram) { fanout_.relay(datagram, now_ms()); }),
        server_(io, fanout_, {[this](Browser& browser, std::string_view text) { on_text(browser, text); },
                              [this](Browser& browser) { on_close(browser); }}),
        studio_(io, {asio::ip::address_v4::loopback(), kStudioControlPort},
                [this](Browser& browser, std::string json) { fanout_.tell(browser, std::move(json), now_ms()); }),
        tick_(io) {}

  int start(const Options& options) {
    if (camhub_.open(options.camhub, kClientPort) != 0) {
      log_err("webview: bad camhub address %s\n", options.camhub.c_str());
      return -1;
    }
    if (server_.listen(options.bind, options.port) != 0) return -1;
    // The page's menus, replayed to every browser as it joins.
    fanout_.publish_state("choices", page_choices_json(), true, now_ms());
    log_err("webview: serving http://%s:%u/ for camhub at %s:%u\n", options.bind.c_str(), server_.port(),
            options.camhub.c_str(), kClientPort);
    tick();
    return 0;
  }

  void stop() {
    tick_.cancel();
    if (guard_.on_exit()) stop_gimbal();
    camhub_.goodbye();
    io_.stop();
  }

 private:
  void tick() {
    const uint32_t now = now_ms();
    camhub_.keep_alive(now);
    if (guard_.expire(now)) stop_gimbal();
    publish_browser_count();
    tick_.expires_after(kTick);
    tick_.async_wait([this](boost::system::error_code error) {
      if (!error) tick();
    });
  }

  void on_text(Browser& browser, std::string_view text) {
    const BrowserCommand command = parse_browser_command(text);
    if (const auto* json = std::get_if<CamhubCommand>(&command)) {
      camhub_.send(make_json_command(json->json));
    } else if (const auto* speed = std::get_if<GimbalSpeed>(&command)) {
      guard_.on_speed(&browser, *speed, now_ms());
      camhub_.send(make_gimbal_speed(kSpeedMode, speed->pan, speed->tilt, speed->roll));
    } else if (const auto* request = std::get_if<StudioRequest>(&command)) {
      studio_.send(browser, request->text);
    } else {
      log_err("webview: refused a browser message: %s\n", std::get<Refusal>(command).reason.c_str());
    }
  }

  void on_close(Browser& browser) {
    studio_.forget(browser);
    if (guard_.on_close(&browser)) stop_gimbal();
    publish_browser_count();
  }

  // The page shows how many browsers watch webview beside camhub's client count.
  void publish_browser_count() {
    if (fanout_.browsers() == shown_browsers_) return;
    shown_browsers_ = fanout_.browsers();
    fanout_.publish_state("browsers", R"({"t":"browsers","count":)" + std::to_string(shown_browsers_) + "}", true,
                          now_ms());
  }

  void stop_gimbal() { camhub_.send(make_gimbal_speed(kSpeedMode, 0, 0, 0)); }

  asio::io_context& io_;
  Fanout fanout_;
  GimbalGuard guard_;
  CamhubLink camhub_;
  WebServer server_;
  StudioLink studio_;
  asio::steady_timer tick_;
  size_t shown_browsers_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    std::fputs("usage: webview [--port 8080] [--bind 0.0.0.0] [--camhub 127.0.0.1]\n", stderr);
    return 2;
  }
  asio::io_context io(1);
  WebViewer viewer(io);
  if (viewer.start(options) != 0) return 1;
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](boost::system::error_code, int) { viewer.stop(); });
  io.run();
  return 0;
}
