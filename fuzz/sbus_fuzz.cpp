// The SBus byte reader on any byte stream. Input: chunks of [flags][length]
// [bytes]; flags move the clock and run the periodic check. Every reported
// frame has 16 channels of 11 bits, or is the frame of zeros of a loss.
#include <span>

#include "fuzz/fuzz_support.h"
#include "rxdecoder/sbus_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t clock = 1000;
  auto on_frame = [](uint8_t source, const uint16_t* values, size_t count) {
    FUZZ_CHECK(source == 1);
    FUZZ_CHECK(count == SbusDecoder::kChannelCount);
    for (size_t i = 0; i < count; ++i) FUZZ_CHECK(values[i] <= 0x7FF);
  };
  auto on_lost = [](uint8_t source) { FUZZ_CHECK(source == 1); };
  SbusDecoder decoder{1, on_frame, on_lost, [&clock] { return clock; }};

  FuzzInput input(data, size);
  while (!input.empty()) {
    const uint8_t flags = input.byte();
    const auto [bytes, length] = input.bytes(input.byte());
    clock += (flags & 0x7F) * 5u;
    decoder.on_bytes(std::span(bytes, length));
    if (flags & 0x80) decoder.periodic_check(clock);
  }
  return 0;
}
