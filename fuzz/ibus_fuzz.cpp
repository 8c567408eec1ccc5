// The iBus input on any byte stream. Input: chunks of [flags][pause][length]
// [bytes], as feed_serial_chunks reads them. Every reported frame has 14
// channels and is one that the line carried whole with its right checksum:
// packed again, it is in the stream seen so far.
#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "rxdecoder/ibus_decoder.h"
#include "rxdecoder/rc_input.h"
#include "wire/ibus_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t clock = 1000;
  std::vector<uint8_t> seen;
  auto on_frame = [&seen](uint8_t source, const uint16_t* values, size_t count) {
    FUZZ_CHECK(source == 1);
    FUZZ_CHECK(count == IbusDecoder::kChannelCount);
    const IbusFrame frame = make_ibus_frame(std::span(values, count));
    FUZZ_CHECK(std::search(seen.begin(), seen.end(), frame.begin(), frame.end()) != seen.end());
  };
  auto on_lost = [](uint8_t source) { FUZZ_CHECK(source == 1); };
  RcInput rc_input{1, std::make_unique<IbusDecoder>(), on_frame, on_lost, [&clock] { return clock; }};

  FuzzInput input(data, size);
  // 87 µs a byte at 115200 baud.
  feed_serial_chunks(input, rc_input, clock, 87, 0, seen);
  return 0;
}
