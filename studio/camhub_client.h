// studio's one registration at camhub (UDP port 4242), like any viewer
// application: a hello every second, a goodbye at the end. Forwarded video
// goes to the video handler (however many players and streams studio feeds,
// camhub sees one client), the gimbal angles of the attitude messages to the
// angle handler; gimbal moves go out as the viewers' gimbal speed message and
// JSON commands.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "studio/ptz_control.h"
#include "studio/udp_socket.h"

class CamhubClient : public GimbalOutput {
 public:
  struct Handlers {
    std::function<void(std::span<const uint8_t> video)> video;
    std::function<void(GimbalAngles angles)> angles;
  };

  static constexpr uint32_t kHelloPeriodMs = 1000;

  explicit CamhubClient(Handlers handlers);

  // -1 on a bad address or a socket failure.
  int open(const std::string& host, uint16_t port);
  int fd() const { return socket_.fd(); }

  void keep_alive(uint32_t now);
  // Reads and hands on every datagram that waits.
  void receive_all();
  void goodbye();

  // One datagram as received from camhub (only datagrams from camhub's
  // address and port get here).
  void on_datagram(std::span<const uint8_t> datagram);

  void speed(int16_t pan, int16_t tilt) override;
  void recentre() override;

 private:
  void send(const std::vector<uint8_t>& frame);

  Handlers handlers_;
  UdpSocket socket_;
  sockaddr_in camhub_{};
  std::vector<uint8_t> buffer_;
  bool hello_sent_ = false;
  uint32_t last_hello_ms_ = 0;
};
