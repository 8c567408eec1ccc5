// The GPIO pins through the kernel's GPIO character device: the default on
// every box, Pi 5 included. Each edge's tick is the kernel's time stamp of
// the edge in microseconds, cut to 32 bits (differences taken modulo 2^32 as
// with every backend), so pulse widths do not depend on when the delivery
// thread runs. The stamps are CLOCK_MONOTONIC (kernel 5.7 on), which tick()
// also counts.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>

#include "common/periodic_task.h"
#include "rxdecoder/gpio/gpio.h"
#include "rxdecoder/gpio/gpio_chip.h"

class KernelGpio : public Gpio {
 public:
  explicit KernelGpio(std::unique_ptr<GpioChip> chip);
  ~KernelGpio() override;

  // The kernel backend has no command socket.
  void configure_socket_port(unsigned port) override;
  // Opens the header's chip and starts the delivery thread; -1 without a chip.
  int initialise() override;
  void terminate() override;
  uint32_t tick() override;
  // The pull-down is part of the line's request, made with the edge alert.
  int set_input_pull_down(unsigned pin) override;
  int set_edge_alert(unsigned pin, EdgeHandler handler) override;

  // One pass of the delivery thread: waits up to timeout_ms for edges and
  // hands those that came to their pins' handlers, in order.
  void deliver_events(int timeout_ms);

 private:
  static constexpr unsigned kPins = 64;
  static constexpr size_t kEventsPerPass = 64;

  std::unique_ptr<GpioChip> chip_;
  std::mutex handlers_mutex_;
  std::array<EdgeHandler, kPins> handlers_;
  std::array<GpioEvent, kEventsPerPass> events_{};  // the delivery thread's
  PeriodicTask delivery_;
  bool started_ = false;
};
