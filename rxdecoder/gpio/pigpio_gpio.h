// The GPIO pins through the pigpio library (Raspberry Pi OS only).
#pragma once

#include "rxdecoder/gpio/gpio.h"

class PigpioGpio : public Gpio {
 public:
  void configure_socket_port(unsigned port) override;
  int initialise() override;
  void terminate() override;
  // gpioTerminate, as pigpio's own fatal-signal handling would call it: the
  // DMA it leaves running would go on writing the pins' memory.
  void release_at_fatal_signal() override;
  uint32_t tick() override;
  int set_input_pull_down(unsigned pin) override;
  int set_edge_alert(unsigned pin, EdgeHandler handler) override;
};
