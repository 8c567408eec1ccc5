/*
 * Builds the program's parts and runs its start-up steps. GPIO is set up only for pulse inputs.
 * RC1 goes on GPIO pins, and RC2 on one GPIO pin or the UART. A 200 ms loop then runs each input's
 * time-out check until an exit signal arrives. Every input is an RcInput made by add_input with
 * the same three handlers, which feed calibration and the status block. Inputs are held by
 * unique_ptr, so the references handed to edge callbacks and the UART reader stay valid as inputs_
 * grows.
 */
#include "rxdecoder/rxdecoder_app.h"

#include "common/clock.h"
#include "common/log.h"
#include "common/periodic_task.h"
#include "rxdecoder/crsf_decoder.h"
#include "rxdecoder/ibus_decoder.h"
#include "rxdecoder/link_status.h"
#include "rxdecoder/ppm_decoder.h"
#include "rxdecoder/pwm_decoder.h"
#include "rxdecoder/rxdecoder_constants.h"
#include "rxdecoder/sbus_decoder.h"

RxdecoderApp::RxdecoderApp(const RxOptions& options, StatusBlock& status)
    : options_(options),
      status_(status),
      boot_(shell_),
      calibration_(status, boot_, kCalibrationPath, options.exponential),
      gpio_(make_gpio(options.gpio.value_or(default_gpio_backend()), kGpioSocketPath)) {}

void RxdecoderApp::announce_exponential() {
  if (options_.exponential) log_err("Exponential enabled\n");
}

void RxdecoderApp::zero_rc_areas() {
  ::zero_rc_areas(status_);
  clear_link(status_);
}

void RxdecoderApp::touch_pigpio_pid() { shell_.run(kPigpioPidTouch); }

int RxdecoderApp::init_gpio() {
  // With RC1 off and RC2 not PPM there is no pulse input, so GPIO is left untouched and this step
  // succeeds.
  if (options_.rc1 == Rc1Mode::kNone && options_.rc2 != Rc2Mode::kPpm) return 0;
  log_err("Init GPIO subsystem\n");
  gpio_->configure_socket_port(kPigpioSocketPort);
  if (gpio_->initialise() < 0) {
    log_err("GPIO subsystem init failed\n");
    return -1;
  }
  log_err("GPIO subsystem init success\n");
  return 0;
}

void RxdecoderApp::load_calibration() { calibration_.load_calibration(now_ms()); }

void RxdecoderApp::start_rc1() {
  if (options_.rc1 == Rc1Mode::kPwm) {
    log_err("RC1 mode: PWM\n");
    // Pin i of kRc1Pins carries channel i. PPM listens on all eight pins, since its decoder
    // ignores which pin an edge came from.
    start_pulse_input(kRc1Source, std::make_unique<PwmDecoder>(kRc1Pins), kRc1Pins);
  } else if (options_.rc1 == Rc1Mode::kPpm) {
    log_err("RC1 mode: PPM\n");
    start_pulse_input(kRc1Source, std::make_unique<PpmDecoder>(kPpmSyncGapUs), kRc1Pins);
  }
}

int RxdecoderApp::start_rc2() {
  if (options_.rc2 == Rc2Mode::kPpm) {
    log_err("RC2 mode: PPM\n");
    const unsigned pins[] = {kRc2PpmPin};
    start_pulse_input(kRc2Source, std::make_unique<PpmDecoder>(kPpmSyncGapUs), pins);
  } else if (options_.rc2 == Rc2Mode::kSbus) {
    log_err("RC2 mode: SBus\n");
    // Only SBus passes a pause, its kPauseUs of 3000 µs; CRSF and iBus pass 0.
    return start_uart_input(std::make_unique<SbusDecoder>(), kSbusLine, SbusDecoder::kPauseUs);
  } else if (options_.rc2 == Rc2Mode::kCrsf) {
    log_err("RC2 mode: CRSF\n");
    // The receiver forwards what the box writes to the radio's screen.
    return start_uart_input(std::make_unique<CrsfDecoder>(), kCrsfLine, 0,
                            [this](uint32_t now) { return flight_mode_.due(now); });
  } else if (options_.rc2 == Rc2Mode::kIbus) {
    log_err("RC2 mode: iBus\n");
    return start_uart_input(std::make_unique<IbusDecoder>(), kIbusLine, 0);
  }
  // When RC2 matches none of the modes above, nothing is started and the step still succeeds.
  return 0;
}

int RxdecoderApp::install_signal_handlers() { return exit_signal_.install(*gpio_); }

void RxdecoderApp::run_main_loop() {
  PeriodicTask loop(
      kMainLoopPeriodMs,
      [this, &loop](uint32_t now) {
        if (signalled_) {
          loop.stop();
          return;
        }
        check_inputs(now);
      },
      [this](uint32_t milliseconds) { signalled_ = exit_signal_.wait(milliseconds); });
  loop.run();
}

int RxdecoderApp::exit_program() {
  log_err("\nexit\n");
  gpio_->terminate();
  // The status is 1 on every exit.
  return 1;
}

void RxdecoderApp::start_pulse_input(uint8_t source, std::unique_ptr<RcProtocol> protocol,
                                     std::span<const unsigned> pins) {
  RcInput& input = add_input(source, std::move(protocol));
  for (unsigned pin : pins) {
    log_err("Init GPIO%u\n", pin);
    gpio_->set_input_pull_down(pin);
    // The callback holds a reference to the heap-allocated input, valid for as long as inputs_
    // keeps it.
    gpio_->set_edge_alert(pin, [&input](unsigned edge_pin, unsigned level, uint32_t tick) {
      input.on_edge(edge_pin, level, tick);
    });
  }
}

int RxdecoderApp::start_uart_input(std::unique_ptr<RcProtocol> protocol, UartLine line, uint32_t pause_us,
                                   UartReader::Sender sender) {
  // A second call replaces the earlier reader through emplace.
  uart_reader_.emplace(kUartPath, line, add_input(kRc2Source, std::move(protocol)), pause_us, std::move(sender));
  return uart_reader_->start();
}

RcInput& RxdecoderApp::add_input(uint8_t source, std::unique_ptr<RcProtocol> protocol) {
  // Each input gets copies of the shared handlers; they capture this, so the app must outlive its
  // inputs.
  inputs_.push_back(std::make_unique<RcInput>(source, std::move(protocol), on_frame_, on_lost_, now_ms, on_link_));
  return *inputs_.back();
}

void RxdecoderApp::check_inputs(uint32_t now) {
  // Inputs are checked in start order, RC1 before RC2.
  for (const auto& input : inputs_) input->periodic_check(now);
}
