// The SBus input on any byte stream. Input: chunks of [flags][pause][length]
// [bytes]; the pause (in 0.1 ms) goes before the chunk, flags move the clock,
// report the line quiet after the chunk and run the periodic check. Every
// reported frame has 16 channels of 11 bits.
#include <memory>
#include <span>
#include <vector>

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
  std::vector<uint8_t> seen;
  // 120 µs a byte at 100000 baud 8E2.
  feed_serial_chunks(input, rc_input, clock, 120, SbusDecoder::kPauseUs, seen);
  return 0;
}
