// How the simulated transmitter reaches rxdecoder: as an SBus receiver on the
// sandbox's /dev/ttyAMA0 (a frame every 10 ms), or as a PWM receiver whose
// eight channel pins are edges sent to rxdecoder's simulated GPIO socket (a
// pulse per pin every 20 ms, each edge a line "pin level tick").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/rc_transmitter.h"
#include "tools/sandbox_uart.h"

enum class RcLinkMode { kSbus, kPwm };

inline constexpr const char* kRxdecoderGpioSocket = "/run/rxdecoder/gpio";

class RcLink {
 public:
  explicit RcLink(RcLinkMode mode);
  ~RcLink();
  RcLink(const RcLink&) = delete;
  RcLink& operator=(const RcLink&) = delete;

  // -1 after saying why (SBus outside the sandbox, no socket).
  int open();
  uint32_t period_ms() const { return mode_ == RcLinkMode::kSbus ? 10 : 20; }
  // One frame of the transmitter's sticks as they are now.
  void send(const RcTransmitter& transmitter);

 private:
  const RcLinkMode mode_;
  std::optional<SandboxUart> uart_;
  int socket_fd_ = -1;
};

// The edges of one PWM frame on rxdecoder's RC1 pins (17, 27, 22, 23, 18, 24,
// 4, 25), each pin high for its channel's width from tick on.
std::string pwm_edge_lines(const RcTransmitter& transmitter, uint32_t tick);
