// The fixed names, pins and times of rxdecoder on the box.
#pragma once

#include <array>
#include <cstdint>

inline constexpr const char* kCalibrationPath = "/boot/rxdecoder.cal";
inline constexpr const char* kUartPath = "/dev/ttyAMA0";

inline constexpr uint8_t kRc1Source = 0;
inline constexpr uint8_t kRc2Source = 1;

// RC1: channels 0 to 7 of a PWM receiver in this order, or one PPM stream on
// any of them. RC2 in PPM mode: one pin.
inline constexpr std::array<unsigned, 8> kRc1Pins = {17, 27, 22, 23, 18, 24, 4, 25};
inline constexpr unsigned kRc2PpmPin = 13;

// A PPM frame ends with a gap of at least this many microseconds.
inline constexpr uint16_t kPpmSyncGapUs = 4000;

// pigpio's socket interface moves off its default port (--gpio pigpio).
inline constexpr int kPigpioSocketPort = 8889;
inline constexpr const char* kPigpioPidTouch = "touch /var/run/pigpio.pid";

// The main loop runs the decoders' time-out checks this often.
inline constexpr uint32_t kMainLoopPeriodMs = 200;

// The simulated GPIO (the sandbox, the demo, or --gpio simulated) takes its
// edges from this Unix datagram socket.
inline constexpr const char* kGpioSocketPath = "/run/rxdecoder/gpio";
