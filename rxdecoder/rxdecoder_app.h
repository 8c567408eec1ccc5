// All of rxdecoder's modules, one instance each, wired together, and the steps
// of its start-up. main() runs the steps in order.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/boot_partition.h"
#include "common/shell.h"
#include "common/status_block.h"
#include "rxdecoder/calibration.h"
#include "rxdecoder/exit_signal.h"
#include "rxdecoder/gpio/gpio.h"
#include "rxdecoder/options.h"
#include "rxdecoder/rc_input.h"
#include "rxdecoder/flight_mode_report.h"
#include "rxdecoder/link_status.h"
#include "rxdecoder/uart_reader.h"

class RxdecoderApp {
 public:
  // The status block is mapped before anything else exists.
  RxdecoderApp(const RxOptions& options, StatusBlock& status);

  void announce_exponential();
  void zero_rc_areas();
  void touch_pigpio_pid();
  int init_gpio();
  void load_calibration();
  void start_rc1();
  int start_rc2();
  int install_signal_handlers();
  // Runs the 200 ms loop of time-out checks until a signal arrives.
  void run_main_loop();
  // The end of every run: "\nexit\n", the GPIO released; returns the exit status 1.
  int exit_program();

 private:
  // A new input of the protocol on source, fed by the GPIO edges of pins.
  void start_pulse_input(uint8_t source, std::unique_ptr<RcProtocol> protocol, std::span<const unsigned> pins);
  // RC2 on the UART: the protocol's input, read (and written, with a sender)
  // by a thread of its own; -1 when the UART cannot be used.
  int start_uart_input(std::unique_ptr<RcProtocol> protocol, UartLine line, uint32_t pause_us,
                       UartReader::Sender sender = {});
  RcInput& add_input(uint8_t source, std::unique_ptr<RcProtocol> protocol);
  void check_inputs(uint32_t now);

  const RxOptions options_;
  StatusBlock& status_;
  SystemShell shell_;
  BootPartition boot_;
  CalibrationMachine calibration_;
  // Every input hands its frames and losses to the calibration machine.
  const RcFrameHandler on_frame_ = [this](uint8_t source, const uint16_t* values, size_t count) {
    calibration_.on_frame(source, values, count, now_ms());
  };
  const RcLostHandler on_lost_ = [this](uint8_t source) {
    clear_link(status_);
    calibration_.on_lost(source, now_ms());
  };
  const RcLinkHandler on_link_ = [this](uint8_t, const RcLinkStatistics& link) {
    publish_link(status_, link, now_ms());
  };
  FlightModeReport flight_mode_{status_};
  std::unique_ptr<Gpio> gpio_;
  ExitSignal exit_signal_;
  bool signalled_ = false;

  // In start order (RC1, then RC2), which is the order of their checks.
  std::vector<std::unique_ptr<RcInput>> inputs_;
  std::optional<UartReader> uart_reader_;
};
