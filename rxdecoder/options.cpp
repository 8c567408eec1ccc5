/*
 * Parses rxdecoder's command line with getopt_long into RxOptions, starting from their defaults,
 * and prints the usage text; mode names are matched exactly, case included.
 */
#include "rxdecoder/options.h"

#include <getopt.h>

#include <cstring>

#include "common/log.h"

RxOptions parse_options(int argc, char* argv[]) {
  static const option kLongOptions[] = {
      {"mode1", required_argument, nullptr, 'f'},
      {"mode2", required_argument, nullptr, 's'},
      {"gpio", required_argument, nullptr, 'g'},
      {nullptr, 0, nullptr, 0},
  };
  RxOptions options;
  opterr = 0;  // unknown options are skipped without a word
  optind = 0;  // a fresh scan, also when called again
  int option = 0;
  // --gpio has no short form: 'g' comes only from the long option, so "-g" is unknown and goes to
  // the default case.
  while ((option = getopt_long(argc, argv, "f:s:eh", kLongOptions, nullptr)) != -1) {
    switch (option) {
      case 'f':
        // Each argument is compared with every name; an unmatched one such as "PWM" leaves the
        // field at its earlier value or kNone.
        if (std::strcmp(optarg, "pwm") == 0) options.rc1 = Rc1Mode::kPwm;
        if (std::strcmp(optarg, "ppm") == 0) options.rc1 = Rc1Mode::kPpm;
        break;
      case 's':
        if (std::strcmp(optarg, "ppm") == 0) options.rc2 = Rc2Mode::kPpm;
        if (std::strcmp(optarg, "sbus") == 0) options.rc2 = Rc2Mode::kSbus;
        if (std::strcmp(optarg, "crsf") == 0) options.rc2 = Rc2Mode::kCrsf;
        if (std::strcmp(optarg, "ibus") == 0) options.rc2 = Rc2Mode::kIbus;
        break;
      case 'g':
        if (std::strcmp(optarg, "kernel") == 0) options.gpio = GpioBackend::kKernel;
        if (std::strcmp(optarg, "pigpio") == 0) options.gpio = GpioBackend::kPigpio;
        if (std::strcmp(optarg, "simulated") == 0) options.gpio = GpioBackend::kSimulated;
        break;
      case 'e':
        options.exponential = true;
        break;
      case 'h':
        options.help = true;
        break;
      // With opterr at 0, unknown options and options missing their argument arrive as '?' and are
      // skipped.
      default:
        break;
    }
  }
  // A repeated option overrides the earlier one, since each later match overwrites the field.
  return options;
}

void print_usage() {
  log_err("Quelvarin RC input\n");
  log_err("Usage:\n");
  log_err("--mode1 pwm|ppm - RC1 type, PWM or PPM\n");
  log_err("--mode2 ppm|sbus|crsf|ibus - RC2 type, PPM, SBus, CRSF or iBus\n");
  log_err("--gpio kernel|pigpio|simulated - GPIO backend for PWM and PPM (default kernel)\n");
  log_err("-e - use exponential for Pan/Tilt\n");
  log_err("-h - show this help\n");
}
