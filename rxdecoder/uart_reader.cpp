#include "rxdecoder/uart_reader.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "common/clock.h"
#include "common/log.h"
#include "rxdecoder/gpio/simulated_gpio.h"

namespace {

// With nothing under way: long waits, short enough for stop() to end the
// thread promptly and for the sender's frames to go out on time.
constexpr int kIdleWaitMs = 50;
// A few frames' worth; a longer backlog is taken in several reads.
constexpr size_t kReadSize = 256;

}  // namespace

// Every pass waits for the line itself, so the task has no pause of its own.
// After bytes the wait is a little longer than the pause that ends a frame,
// so the frame is passed on as soon as the pause is certain.
UartReader::UartReader(std::string uart_path, UartLine line, RcInput& input, uint32_t pause_us, Sender sender)
    : uart_(std::move(uart_path), line),
      input_(input),
      pause_wait_ms_(pause_us == 0 ? kIdleWaitMs : static_cast<int>(pause_us / 1000 + 1)),
      sender_(std::move(sender)),
      task_(0, [this](uint32_t) { wait_and_read(); }) {}

int UartReader::start() {
  if (uart_.open() != 0) {
    log_err("Error opening UART\n");
    return -1;
  }
  task_.start();
  return 0;
}

void UartReader::stop() { task_.stop(); }

void UartReader::wait_and_read() {
  send_due();
  const int ready = uart_.wait_readable(quiet_reported_ ? kIdleWaitMs : pause_wait_ms_);
  if (ready < 0) {
    // A hung-up or failing line reports so at once; it is looked at again later.
    sleep_ms(kIdleWaitMs);
    return;
  }
  if (ready == 0) {
    input_.on_quiet(monotonic_tick());
    quiet_reported_ = true;
    return;
  }
  uint8_t buffer[kReadSize];
  for (size_t pending = uart_.pending(); pending > 0; pending = uart_.pending()) {
    const ssize_t count = uart_.read(buffer, std::min(pending, sizeof buffer));
    if (count <= 0) return;
    input_.on_bytes(std::span<const uint8_t>(buffer, static_cast<size_t>(count)), monotonic_tick());
    quiet_reported_ = false;
  }
}

// A receiver that takes no more (its buffer full, the line gone) loses the
// frame; the next one goes in its time.
void UartReader::send_due() {
  if (!sender_) return;
  const auto bytes = sender_(now_ms());
  if (!bytes.empty() && !uart_.write(bytes)) log_debug(1, "rxdecoder: a frame to the receiver was not sent\n");
}
