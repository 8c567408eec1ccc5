// The GPIO pins as rxdecoder uses them: the kernel's GPIO character device
// on the box (or pigpio where built with it and asked for), a simulation in
// the sandbox. Edges arrive on one thread of the backend, in order, each with
// the pin, its new level (0 low, 1 high) and the microsecond tick of the edge.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class Gpio {
 public:
  using EdgeHandler = std::function<void(unsigned pin, unsigned level, uint32_t tick)>;

  virtual ~Gpio() = default;

  // The TCP port of the backend's own command socket; set before initialise().
  virtual void configure_socket_port(unsigned port) = 0;
  // Negative when the pins cannot be reached.
  virtual int initialise() = 0;
  // Stops edge delivery and releases the pins; harmless when never initialised.
  virtual void terminate() = 0;
  // The process is ending on a fault, inside a signal handler: releases what
  // the kernel would not release at exit (pigpio's DMA, the simulation's
  // socket file) with async-signal-safe calls only. Nothing by default.
  virtual void release_at_fatal_signal() {}
  // Microseconds, wrapping at 2^32: differences are taken modulo 2^32.
  virtual uint32_t tick() = 0;
  virtual int set_input_pull_down(unsigned pin) = 0;
  // One handler per pin; a later call replaces it.
  virtual int set_edge_alert(unsigned pin, EdgeHandler handler) = 0;
};

enum class GpioBackend : uint8_t { kKernel, kPigpio, kSimulated };

// The backend when none is asked for: the simulation inside the sandbox
// (QP_SANDBOX=1), where no pin exists; the kernel's everywhere else, so a box
// never reads simulated pins unless told to.
GpioBackend default_gpio_backend();

// The backend asked for. The simulation takes its edges from the socket at
// socket_path. pigpio in a build without it says so and gives the kernel's.
std::unique_ptr<Gpio> make_gpio(GpioBackend backend, const char* socket_path);
