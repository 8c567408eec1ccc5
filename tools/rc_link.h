// How the simulated transmitter reaches rxdecoder: as a serial receiver on
// the sandbox's /dev/ttyAMA0 (SBus every 10 ms; CRSF every 10 ms with link
// statistics every 100 ms; iBus every 7 ms), or as a PWM receiver (eight
// channel pins, a pulse per pin every 20 ms) or a PPM receiver (one pin,
// GPIO 17, a frame every 22 ms) whose edges are sent to rxdecoder's
// simulated GPIO socket, each edge a line "pin level tick". With CRSF the
// link also reads what rxdecoder sends back to the radio (flight-mode frames).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/rc_transmitter.h"
#include "tools/sandbox_uart.h"

enum class RcLinkMode { kSbus, kCrsf, kIbus, kPwm, kPpm };

// "sbus", "crsf", "ibus", "pwm", "ppm"; nothing for another word.
std::optional<RcLinkMode> rc_link_mode(std::string_view name);

inline constexpr const char* kRxdecoderGpioSocket = "/run/rxdecoder/gpio";

class RcLink {
 public:
  explicit RcLink(RcLinkMode mode);
  ~RcLink();
  RcLink(const RcLink&) = delete;
  RcLink& operator=(const RcLink&) = delete;

  // -1 after saying why (a serial link outside the sandbox, no socket).
  int open();
  uint32_t period_ms() const;
  // One frame of the transmitter's sticks as they are now.
  void send(const RcTransmitter& transmitter);
  // CRSF: the text of the last flight-mode frame that came back since the
  // last call, as the radio would show it; nothing when none came.
  std::optional<std::string> radio_screen();

 private:
  bool serial() const { return mode_ == RcLinkMode::kSbus || mode_ == RcLinkMode::kCrsf || mode_ == RcLinkMode::kIbus; }

  const RcLinkMode mode_;
  std::optional<SandboxUart> uart_;
  int socket_fd_ = -1;
  uint32_t frames_sent_ = 0;
  std::vector<uint8_t> from_receiver_;
};

// The edges of one PWM frame on rxdecoder's RC1 pins (17, 27, 22, 23, 18, 24,
// 4, 25), each pin high for its channel's width from tick on.
std::string pwm_edge_lines(const RcTransmitter& transmitter, uint32_t tick);
// The edges of one PPM frame of the first 8 channels on GPIO 17: a 300 µs
// pulse whose rising edges are the channels' widths apart, from tick on, and
// the rising edge that ends the last channel; the frame's sync gap is the
// pause until the next frame.
std::string ppm_edge_lines(const RcTransmitter& transmitter, uint32_t tick);
