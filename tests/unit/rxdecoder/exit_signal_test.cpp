#include "rxdecoder/exit_signal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace {

// Says on standard error when it is released at a fatal signal.
class RecordingGpio : public Gpio {
 public:
  void configure_socket_port(unsigned) override {}
  int initialise() override { return 0; }
  void terminate() override {}
  void release_at_fatal_signal() override {
    static const char kLine[] = "GPIO released\n";
    if (write(STDERR_FILENO, kLine, sizeof kLine - 1) < 0) std::_Exit(2);
  }
  uint32_t tick() override { return 0; }
  int set_input_pull_down(unsigned) override { return 0; }
  int set_edge_alert(unsigned, EdgeHandler) override { return 0; }
};

void install_and(void (*end)()) {
  static RecordingGpio gpio;
  static ExitSignal exit_signal;
  exit_signal.install(gpio);
  end();
}

// A fault or an abort() cannot go back to the main loop: the handler ends the
// process itself, with the exit line, the GPIO released (pigpio's DMA would
// run on) and status 1.
TEST(ExitSignalDeathTest, FaultsAndAbortEndWithTheGpioReleasedAndStatusOne) {
  EXPECT_EXIT(install_and([] { std::abort(); }), testing::ExitedWithCode(1), "^\nexit\nGPIO released\n$");
  for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    static int raised;
    raised = signal_number;
    EXPECT_EXIT(install_and([] { std::raise(raised); }), testing::ExitedWithCode(1), "^\nexit\nGPIO released\n$")
        << signal_number;
  }
}

TEST(ExitSignal, TerminationSignalsAreLeftToTheMainLoop) {
  RecordingGpio gpio;
  ExitSignal exit_signal;
  ASSERT_EQ(exit_signal.install(gpio), 0);
  EXPECT_FALSE(exit_signal.wait(0));
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    std::raise(signal_number);
    EXPECT_TRUE(exit_signal.wait(0)) << signal_number;
  }
}

}  // namespace
