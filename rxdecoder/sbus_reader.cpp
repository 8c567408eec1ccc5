#include "rxdecoder/sbus_reader.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "common/clock.h"
#include "common/log.h"
#include "rxdecoder/gpio/simulated_gpio.h"
#include "rxdecoder/sbus_decoder.h"

namespace {

// After bytes: a little longer than the pause that ends a frame, so the
// frame is passed on as soon as the pause is certain.
constexpr int kPauseWaitMs = SbusDecoder::kPauseUs / 1000 + 1;
// With nothing under way: long waits, short enough for stop() to end the
// thread promptly.
constexpr int kIdleWaitMs = 50;
// A few frames' worth; a longer backlog is taken in several reads.
constexpr size_t kReadSize = 256;

}  // namespace

// Every pass waits for the line itself, so the task has no pause of its own.
SbusReader::SbusReader(std::string uart_path, RcInput& input)
    : uart_(std::move(uart_path)), input_(input), task_(0, [this](uint32_t) { wait_and_read(); }) {}

int SbusReader::start() {
  if (uart_.open() != 0) {
    log_err("Error opening UART\n");
    return -1;
  }
  task_.start();
  return 0;
}

void SbusReader::stop() { task_.stop(); }

void SbusReader::wait_and_read() {
  const int ready = uart_.wait_readable(quiet_reported_ ? kIdleWaitMs : kPauseWaitMs);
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
