// The SBus input on any byte stream. Input: chunks of [flags][pause][length]
// [bytes]; the pause (in 0.1 ms) goes before the chunk, flags move the clock,
// report the line quiet after the chunk and run the periodic check. Every
// reported frame has 16 channels of 11 bits.
#include <memory>
#include <span>

#include "fuzz/fuzz_support.h"
#include "rxdecoder/rc_input.h"
#include "rxdecoder/sbus_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t clock = 1000;
  auto on_frame = [](uint8_t source, const uint16_t* values, size_t count) {
    FUZZ_CHECK(source == 1);
    FUZZ_CHECK(count == SbusDecoder::kChannelCount);
    for (size_t i = 0; i < count; ++i) FUZZ_CHECK(values[i] <= 0x7FF);
  };
  auto on_lost = [](uint8_t source) { FUZZ_CHECK(source == 1); };
  RcInput rc_input{1, std::make_unique<SbusDecoder>(), on_frame, on_lost, [&clock] { return clock; }};

  FuzzInput input(data, size);
  uint32_t time_us = input.le32();
  while (!input.empty()) {
    const uint8_t flags = input.byte();
    time_us += input.byte() * 100u;
    const auto [bytes, length] = input.bytes(input.byte());
    clock += (flags & 0x3F) * 5u;
    rc_input.on_bytes(std::span(bytes, length), time_us);
    time_us += static_cast<uint32_t>(length) * 120u;
    if (flags & 0x40) rc_input.on_quiet(time_us + SbusDecoder::kPauseUs);
    if (flags & 0x80) rc_input.periodic_check(clock);
  }
  return 0;
}
