#include <memory>

#include "rxdecoder/gpio/gpio.h"

#ifdef QP_GPIO_PIGPIO
#include "rxdecoder/gpio/pigpio_gpio.h"

std::unique_ptr<Gpio> make_gpio(const char*) { return std::make_unique<PigpioGpio>(); }
#else
#include "rxdecoder/gpio/simulated_gpio.h"

std::unique_ptr<Gpio> make_gpio(const char* socket_path) { return std::make_unique<SimulatedGpio>(socket_path); }
#endif
