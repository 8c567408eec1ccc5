#include "rxdecoder/gpio/pigpio_gpio.h"

#include <array>
#include <mutex>
#include <utility>

// The part of pigpio's C interface that rxdecoder calls.
extern "C" {
typedef void (*gpioAlertFunc_t)(int gpio, int level, uint32_t tick);
int gpioCfgSocketPort(unsigned port);
int gpioInitialise(void);
void gpioTerminate(void);
uint32_t gpioTick(void);
int gpioSetMode(unsigned gpio, unsigned mode);
int gpioSetPullUpDown(unsigned gpio, unsigned pud);
int gpioSetAlertFunc(unsigned user_gpio, gpioAlertFunc_t f);
}

namespace {

constexpr unsigned kModeInput = 0;
constexpr unsigned kPullDown = 1;
// pigpio numbers its user GPIOs 0 to 31.
constexpr unsigned kUserPins = 32;

// pigpio's alert callback carries no context, so the handlers live here, one
// per pin, for the one pigpio instance of the process.
std::mutex handlers_mutex;
std::array<Gpio::EdgeHandler, kUserPins> handlers;

void on_alert(int pin, int level, uint32_t tick) {
  std::lock_guard<std::mutex> lock(handlers_mutex);
  const auto& handler = handlers[static_cast<unsigned>(pin) % kUserPins];
  if (handler) handler(static_cast<unsigned>(pin), static_cast<unsigned>(level), tick);
}

}  // namespace

void PigpioGpio::configure_socket_port(unsigned port) { gpioCfgSocketPort(port); }

int PigpioGpio::initialise() { return gpioInitialise(); }

void PigpioGpio::terminate() { gpioTerminate(); }

void PigpioGpio::release_at_fatal_signal() { gpioTerminate(); }

uint32_t PigpioGpio::tick() { return gpioTick(); }

int PigpioGpio::set_input_pull_down(unsigned pin) {
  if (gpioSetMode(pin, kModeInput) < 0) return -1;
  return gpioSetPullUpDown(pin, kPullDown) < 0 ? -1 : 0;
}

int PigpioGpio::set_edge_alert(unsigned pin, EdgeHandler handler) {
  if (pin >= kUserPins) return -1;
  {
    std::lock_guard<std::mutex> lock(handlers_mutex);
    handlers[pin] = std::move(handler);
  }
  return gpioSetAlertFunc(pin, on_alert) < 0 ? -1 : 0;
}
