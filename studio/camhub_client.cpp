/*
 * Keeps studio registered at camhub over one UDP socket and turns camhub's datagrams into handler
 * calls. open resolves camhub's address and opens a local socket on any port. After that,
 * keep_alive sends a hello at most once per kHelloPeriodMs, and receive_all drains the socket into
 * on_datagram. speed and recentre send gimbal frames to the same address. Each datagram is
 * decoded, and video is passed on as the bytes after the client header, while angle messages are
 * passed on as doubles.
 */
#include "studio/camhub_client.h"

#include <variant>

#include "common/log.h"
#include "wire/client_wire.h"

namespace {

constexpr uint8_t kSpeedMode = 1;  // the mode camhub acts on
constexpr size_t kLargestFrame = 65000;  // camhub's frame buffer
constexpr const char* kFaceForward = R"({"cmd":"position","param":"normal"})";

}  // namespace

CamhubClient::CamhubClient(Handlers handlers) : handlers_(std::move(handlers)), buffer_(kLargestFrame) {}

int CamhubClient::open(const std::string& host, uint16_t port) {
  const auto camhub = ipv4_address(host, port);
  if (!camhub) {
    log_err("studio: bad camhub address %s\n", host.c_str());
    return -1;
  }
  camhub_ = *camhub;
  return socket_.open("0.0.0.0", 0);
}

void CamhubClient::keep_alive(uint32_t now) {
  // Unsigned subtraction keeps the period right across a wrap of the ms clock: now 5 after a last
  // hello at 4294967000 gives 301, still under 1000, so no hello is sent.
  if (hello_sent_ && now - last_hello_ms_ < kHelloPeriodMs) return;
  send(make_hello());
  hello_sent_ = true;
  last_hello_ms_ = now;
}

void CamhubClient::receive_all() {
  sockaddr_in from{};
  while (const auto length = socket_.receive(buffer_, from)) {
    // Only camhub's broadcasts count; a stray datagram from elsewhere is dropped.
    if (from.sin_addr.s_addr != camhub_.sin_addr.s_addr || from.sin_port != camhub_.sin_port) continue;
    on_datagram({buffer_.data(), *length});
  }
}

void CamhubClient::goodbye() { send(make_goodbye()); }

void CamhubClient::on_datagram(std::span<const uint8_t> datagram) {
  const auto frame = decode_client_frame(datagram);
  if (!frame) return;
  if (std::holds_alternative<VideoMessage>(frame->message)) {
    handlers_.video(datagram.subspan(kClientHeaderSize));
  } else if (const auto* angles = std::get_if<AnglesMessage>(&frame->message)) {
    handlers_.angles({static_cast<double>(angles->c), static_cast<double>(angles->a)});
  }
}

void CamhubClient::speed(int16_t pan, int16_t tilt) { send(make_gimbal_speed(kSpeedMode, pan, tilt, 0)); }

void CamhubClient::recentre() { send(make_json_command(kFaceForward)); }

void CamhubClient::send(const std::vector<uint8_t>& frame) { socket_.send_to(camhub_, frame); }
