#include "rxdecoder/sbus_reader.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "common/log.h"

namespace {

constexpr uint32_t kReadPeriodMs = 10;
// A few frames' worth; a longer backlog is taken in several reads.
constexpr size_t kReadSize = 256;

}  // namespace

SbusReader::SbusReader(std::string uart_path, SbusDecoder& decoder)
    : uart_(std::move(uart_path)), decoder_(decoder), task_(kReadPeriodMs, [this](uint32_t) { read_pending(); }) {}

int SbusReader::start() {
  if (uart_.open() != 0) {
    log_err("Error opening UART\n");
    return -1;
  }
  task_.start();
  return 0;
}

void SbusReader::stop() { task_.stop(); }

void SbusReader::read_pending() {
  uint8_t buffer[kReadSize];
  for (size_t pending = uart_.pending(); pending > 0; pending = uart_.pending()) {
    const ssize_t count = uart_.read(buffer, std::min(pending, sizeof buffer));
    if (count <= 0) return;
    decoder_.on_bytes(std::span<const uint8_t>(buffer, static_cast<size_t>(count)));
  }
}
