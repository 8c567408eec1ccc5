// What every fuzz target shares: an input reader, a check that aborts with a
// message (libFuzzer then keeps the input), a log sink that drops the lines,
// and the status block guard that proves a parser writes only its own fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/log.h"
#include "common/status_block.h"
#include "rxdecoder/rc_input.h"

#define FUZZ_CHECK(condition)                                                          \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

// Takes the input apart front to back; past the end every read gives 0.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return position_ >= size_; }
  size_t left() const { return size_ - position_; }
  uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
  uint16_t le16() { return static_cast<uint16_t>(byte() | byte() << 8); }
  uint32_t le32() { return le16() | static_cast<uint32_t>(le16()) << 16; }
  // Up to count bytes (fewer at the end), without copying.
  std::pair<const uint8_t*, size_t> bytes(size_t count) {
    const size_t taken = count < left() ? count : left();
    const uint8_t* at = data_ + position_;
    position_ += taken;
    return {at, taken};
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// Log lines cost more than the parsing; a target installs this once.
class DiscardLog : public LogSink {
 public:
  DiscardLog() : installed_(*this) {}
  void write(LogStream, std::string_view) override {}

 private:
  ScopedLogSink installed_;
};

// A status block filled with a canary pattern; check() aborts when a byte
// outside the allowed fields changed.
class StatusGuard {
 public:
  static constexpr uint8_t kCanary = 0xA5;

  StatusGuard() { reset(); }
  // Canary everywhere; a target may then set fields it needs, and snapshot().
  void reset() {
    std::memset(&block, kCanary, sizeof block);
    snapshot();
  }
  void snapshot() { std::memcpy(&before_, &block, sizeof block); }
  void allow(size_t offset, size_t size) { allowed_.push_back({offset, size}); }
  void check() const {
    const auto* now = reinterpret_cast<const uint8_t*>(&block);
    const auto* was = reinterpret_cast<const uint8_t*>(&before_);
    for (size_t i = 0; i < sizeof block; ++i) {
      if (now[i] != was[i] && !allowed(i)) {
        std::fprintf(stderr, "status block byte %zu written outside the parser's fields\n", i);
        std::abort();
      }
    }
  }

  StatusBlock block;

 private:
  bool allowed(size_t offset) const {
    for (const auto& [start, size] : allowed_) {
      if (offset >= start && offset < start + size) return true;
    }
    return false;
  }
  StatusBlock before_;
  std::vector<std::pair<size_t, size_t>> allowed_;
};

#define FUZZ_ALLOW(guard, field) (guard).allow(offsetof(StatusBlock, field), sizeof(StatusBlock::field))

// Feeds a serial RC input what the rest of the input holds: chunks of
// [flags][pause][length][bytes]. The pause (in 0.1 ms) goes before the chunk,
// each byte takes byte_us on the line; flags & 0x3F move the clock in 5 ms
// steps, 0x40 reports the line quiet quiet_us after the chunk, 0x80 runs the
// periodic check. Every byte fed is appended to seen.
inline void feed_serial_chunks(FuzzInput& input, RcInput& rc_input, uint32_t& clock, uint32_t byte_us,
                               uint32_t quiet_us, std::vector<uint8_t>& seen) {
  uint32_t time_us = input.le32();
  while (!input.empty()) {
    const uint8_t flags = input.byte();
    time_us += input.byte() * 100u;
    const auto [bytes, length] = input.bytes(input.byte());
    clock += (flags & 0x3F) * 5u;
    seen.insert(seen.end(), bytes, bytes + length);
    rc_input.on_bytes(std::span(bytes, length), time_us);
    time_us += static_cast<uint32_t>(length) * byte_us;
    if (flags & 0x40) rc_input.on_quiet(time_us + quiet_us);
    if (flags & 0x80) rc_input.periodic_check(clock);
  }
}

// A text field holds its NUL inside the field.
template <size_t N>
bool terminated(const char (&field)[N]) {
  return std::memchr(field, '\0', N) != nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
