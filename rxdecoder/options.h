// rxdecoder's command line: which receiver sits on each input, and whether
// pan and tilt follow an exponential curve.
#pragma once

#include <cstdint>
#include <optional>

#include "rxdecoder/gpio/gpio.h"

enum class Rc1Mode : uint8_t { kNone = 0, kPwm = 1, kPpm = 2 };
enum class Rc2Mode : uint8_t { kNone = 0, kPpm = 2, kSbus = 3, kCrsf = 4, kIbus = 5 };

struct RxOptions {
  Rc1Mode rc1 = Rc1Mode::kNone;
  Rc2Mode rc2 = Rc2Mode::kNone;
  // --gpio kernel|pigpio|simulated; otherwise default_gpio_backend().
  std::optional<GpioBackend> gpio;
  bool exponential = false;
  bool help = false;
};

// getopt_long with "f:s:eh", --mode1 (as -f), --mode2 (as -s) and --gpio. An argument
// that names no mode leaves the mode as it was; unknown options are skipped.
RxOptions parse_options(int argc, char* argv[]);

// The lines of the usage text, on standard error.
void print_usage();
