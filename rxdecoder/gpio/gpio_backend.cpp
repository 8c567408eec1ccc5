/*
 * Picks the GPIO backend from the environment and builds the one asked for; anything other than
 * the simulation, or pigpio in a build that has it, ends in a KernelGpio over libgpiod's chip.
 */
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/log.h"
#include "rxdecoder/gpio/gpio.h"
#include "rxdecoder/gpio/gpiod_chip.h"
#include "rxdecoder/gpio/kernel_gpio.h"
#include "rxdecoder/gpio/simulated_gpio.h"
#ifdef QP_GPIO_PIGPIO
#include "rxdecoder/gpio/pigpio_gpio.h"
#endif

GpioBackend default_gpio_backend() {
  // Only the exact value "1" selects the simulation; "true" or "0" give the kernel's.
  const char* sandbox = std::getenv("QP_SANDBOX");
  return sandbox != nullptr && std::strcmp(sandbox, "1") == 0 ? GpioBackend::kSimulated : GpioBackend::kKernel;
}

std::unique_ptr<Gpio> make_gpio(GpioBackend backend, const char* socket_path) {
  switch (backend) {
    case GpioBackend::kSimulated:
      return std::make_unique<SimulatedGpio>(socket_path);
    case GpioBackend::kPigpio:
#ifdef QP_GPIO_PIGPIO
      return std::make_unique<PigpioGpio>();
#else
      log_err("rxdecoder was built without pigpio: using the kernel's GPIO\n");
      break;
#endif
    case GpioBackend::kKernel:
      break;
  }
  return std::make_unique<KernelGpio>(std::make_unique<GpiodChip>());
}
