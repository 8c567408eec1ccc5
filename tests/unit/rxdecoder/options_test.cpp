/*
 * Checks parse_options on argument lists written as strings. parse puts a program name in front
 * and builds a null-terminated argv as main would get it. Each case gives the two modes, the
 * exponential and help flags, and the optional GPIO backend, and the log capture confirms that
 * nothing is written to standard error.
 */
#include "rxdecoder/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"

namespace {

RxOptions parse(std::vector<std::string> words) {
  words.insert(words.begin(), "rxdecoder");
  std::vector<char*> argv;
  // data() gives writable chars. The words vector stays alive until parse returns, so these
  // pointers stay valid for the whole call.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return parse_options(static_cast<int>(words.size()), argv.data());
}

TEST(RxOptions, ReadsModesAndFlags) {
  struct Case {
    std::vector<std::string> words;
    Rc1Mode rc1;
    Rc2Mode rc2;
    bool exponential;
    bool help;
    std::optional<GpioBackend> gpio = std::nullopt;
  };
  // The last two cases show that a later --gpio word naming no backend keeps the earlier choice,
  // and that mode names are case sensitive: CRSF leaves rc2 at kNone.
  const Case cases[] = {
      {{}, Rc1Mode::kNone, Rc2Mode::kNone, false, false},
      {{"--mode1", "pwm", "--mode2", "sbus"}, Rc1Mode::kPwm, Rc2Mode::kSbus, false, false},
      {{"-f", "ppm", "-s", "ppm", "-e"}, Rc1Mode::kPpm, Rc2Mode::kPpm, true, false},
      {{"--mode1=ppm", "--mode2=sbus"}, Rc1Mode::kPpm, Rc2Mode::kSbus, false, false},
      // A word that names no mode keeps the one before; unknown options are skipped.
      {{"-f", "pwm", "-f", "sbus", "-s", "pwm", "-x", "--verbose"}, Rc1Mode::kPwm, Rc2Mode::kNone, false, false},
      {{"-e", "-h"}, Rc1Mode::kNone, Rc2Mode::kNone, true, true},
      {{"--mode2", "crsf"}, Rc1Mode::kNone, Rc2Mode::kCrsf, false, false},
      {{"-f", "pwm", "-s", "ibus", "--gpio", "kernel"}, Rc1Mode::kPwm, Rc2Mode::kIbus, false, false,
       GpioBackend::kKernel},
      {{"--gpio=simulated", "--gpio", "gpio0"}, Rc1Mode::kNone, Rc2Mode::kNone, false, false,
       GpioBackend::kSimulated},
      {{"--gpio", "pigpio", "-s", "CRSF"}, Rc1Mode::kNone, Rc2Mode::kNone, false, false, GpioBackend::kPigpio},
  };
  for (const auto& c : cases) {
    LogCapture log;  // nothing is said about unknown options
    const RxOptions options = parse(c.words);
    const std::string words = testing::PrintToString(c.words);
    EXPECT_EQ(options.rc1, c.rc1) << words;
    EXPECT_EQ(options.rc2, c.rc2) << words;
    EXPECT_EQ(options.exponential, c.exponential) << words;
    EXPECT_EQ(options.help, c.help) << words;
    EXPECT_EQ(options.gpio, c.gpio) << words;
    EXPECT_EQ(log.take_err(), "") << words;
  }
}

}  // namespace
