#include "rxdecoder/gpio/kernel_gpio.h"

#include <utility>

#include "rxdecoder/gpio/simulated_gpio.h"

namespace {

// Short enough for terminate() to end the thread promptly and for a pin
// watched later to be waited on soon.
constexpr int kWaitMs = 20;

}  // namespace

// Every pass waits for the edges itself, so the task has no pause of its own.
KernelGpio::KernelGpio(std::unique_ptr<GpioChip> chip)
    : chip_(std::move(chip)), delivery_(0, [this](uint32_t) { deliver_events(kWaitMs); }) {}

KernelGpio::~KernelGpio() { terminate(); }

void KernelGpio::configure_socket_port(unsigned) {}

int KernelGpio::initialise() {
  if (started_) return 0;
  if (!chip_->open()) return -1;
  delivery_.start();
  started_ = true;
  return 0;
}

void KernelGpio::terminate() {
  if (started_) delivery_.stop();
  started_ = false;
  chip_->close();
}

uint32_t KernelGpio::tick() { return monotonic_tick(); }

int KernelGpio::set_input_pull_down(unsigned pin) { return pin < kPins ? 0 : -1; }

int KernelGpio::set_edge_alert(unsigned pin, EdgeHandler handler) {
  if (pin >= kPins) return -1;
  bool watched;
  {
    std::lock_guard<std::mutex> lock(handlers_mutex_);
    watched = static_cast<bool>(handlers_[pin]);
    handlers_[pin] = std::move(handler);
  }
  if (watched) return 0;
  return chip_->watch(pin) ? 0 : -1;
}

void KernelGpio::deliver_events(int timeout_ms) {
  const int count = chip_->read_events(events_, timeout_ms);
  std::lock_guard<std::mutex> lock(handlers_mutex_);
  for (int i = 0; i < count; ++i) {
    const GpioEvent& event = events_[static_cast<size_t>(i)];
    if (event.pin >= kPins || !handlers_[event.pin]) continue;
    handlers_[event.pin](event.pin, event.level, static_cast<uint32_t>(event.timestamp_ns / 1000));
  }
}
