// The header's GPIO chip through libgpiod 1.6 (Debian 12, Raspberry Pi OS 12).
// The chip is found by its label, since its number differs between models
// and, on the Pi 5, between kernel versions:
//   pinctrl-bcm2835  Pi 1, Zero, Zero W, 2, 3, Zero 2 W
//   pinctrl-bcm2711  Pi 4, 400, CM4
//   pinctrl-rp1      Pi 5 (the header sits on the RP1 I/O chip)
// Edges are line events, stamped by the kernel when the interrupt came, so
// their timing does not depend on when the reading thread runs.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>

#include "rxdecoder/gpio/gpio_chip.h"

struct gpiod_chip;
struct gpiod_line;

class GpiodChip : public GpioChip {
 public:
  ~GpiodChip() override;

  bool open() override;
  bool watch(unsigned pin) override;
  int read_events(std::span<GpioEvent> events, int timeout_ms) override;
  void close() override;

 private:
  static constexpr size_t kMostLines = 16;
  struct Watched {
    unsigned pin;
    gpiod_line* line;
    int fd;
  };

  gpiod_chip* chip_ = nullptr;
  std::mutex mutex_;  // around the list of watched lines
  std::array<Watched, kMostLines> watched_{};
  size_t watched_count_ = 0;
};
