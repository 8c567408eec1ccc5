#include "rxdecoder/rxdecoder_app.h"

#include "common/clock.h"
#include "common/log.h"
#include "common/periodic_task.h"
#include "rxdecoder/rxdecoder_constants.h"

RxdecoderApp::RxdecoderApp(const RxOptions& options, StatusBlock& status)
    : options_(options),
      status_(status),
      boot_(shell_),
      calibration_(status, boot_, kCalibrationPath, options.exponential),
      gpio_(make_gpio(kGpioSocketPath)) {}

void RxdecoderApp::announce_exponential() {
  if (options_.exponential) log_err("Exponential enabled\n");
}

void RxdecoderApp::zero_rc_areas() { ::zero_rc_areas(status_); }

void RxdecoderApp::touch_pigpio_pid() { shell_.run(kPigpioPidTouch); }

int RxdecoderApp::init_gpio() {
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
    pwm_.emplace(kRc1Source, kRc1Pins, on_frame_, on_lost_);
    attach_pins(kRc1Pins, [this](unsigned pin, unsigned level, uint32_t tick) {
      pwm_->on_edge(pin, static_cast<int>(level), tick);
    });
    pwm_->start(gpio_->tick());
  } else if (options_.rc1 == Rc1Mode::kPpm) {
    log_err("RC1 mode: PPM\n");
    rc1_ppm_.emplace(kRc1Source, kPpmSyncGapUs, on_frame_, on_lost_);
    attach_pins(kRc1Pins, [this](unsigned pin, unsigned level, uint32_t tick) {
      rc1_ppm_->on_edge(pin, static_cast<int>(level), tick);
    });
    rc1_ppm_->start(gpio_->tick());
  }
}

int RxdecoderApp::start_rc2() {
  if (options_.rc2 == Rc2Mode::kPpm) {
    log_err("RC2 mode: PPM\n");
    rc2_ppm_.emplace(kRc2Source, kPpmSyncGapUs, on_frame_, on_lost_);
    const unsigned pins[] = {kRc2PpmPin};
    attach_pins(pins, [this](unsigned pin, unsigned level, uint32_t tick) {
      rc2_ppm_->on_edge(pin, static_cast<int>(level), tick);
    });
    rc2_ppm_->start(gpio_->tick());
  } else if (options_.rc2 == Rc2Mode::kSbus) {
    log_err("RC2 mode: SBus\n");
    sbus_.emplace(kRc2Source, on_frame_, on_lost_);
    sbus_reader_.emplace(kUartPath, *sbus_);
    if (sbus_reader_->start() != 0) return -1;
  }
  return 0;
}

int RxdecoderApp::install_signal_handlers() { return exit_signal_.install(); }

void RxdecoderApp::run_main_loop() {
  PeriodicTask loop(
      kMainLoopPeriodMs,
      [this, &loop](uint32_t now) {
        if (signalled_) {
          loop.stop();
          return;
        }
        check_decoders(now);
      },
      [this](uint32_t milliseconds) { signalled_ = exit_signal_.wait(milliseconds); });
  loop.run();
}

int RxdecoderApp::exit_program() {
  log_err("\nexit\n");
  gpio_->terminate();
  return 1;
}

void RxdecoderApp::attach_pins(std::span<const unsigned> pins, const Gpio::EdgeHandler& handler) {
  for (unsigned pin : pins) {
    log_err("Init GPIO%u\n", pin);
    gpio_->set_input_pull_down(pin);
    gpio_->set_edge_alert(pin, handler);
  }
}


void RxdecoderApp::check_decoders(uint32_t now) {
  if (pwm_) pwm_->periodic_check(now);
  if (rc1_ppm_) rc1_ppm_->periodic_check(now);
  if (rc2_ppm_) rc2_ppm_->periodic_check(now);
  if (sbus_) sbus_->periodic_check(now);
}
