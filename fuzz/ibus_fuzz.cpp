// The iBus input on any byte stream. Input: chunks of [flags][pause][length]
// [bytes]; the pause (in 0.1 ms) goes before the chunk, flags move the clock
// and run the periodic check. Every reported frame has 14 channels and is one
// that the line carried whole with its right checksum: packed again, it is in
// the stream seen so far.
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
  uint32_t time_us = input.le32();
  while (!input.empty()) {
    const uint8_t flags = input.byte();
    time_us += input.byte() * 100u;
    const auto [bytes, length] = input.bytes(input.byte());
    clock += (flags & 0x3F) * 5u;
    seen.insert(seen.end(), bytes, bytes + length);
    rc_input.on_bytes(std::span(bytes, length), time_us);
    time_us += static_cast<uint32_t>(length) * 87u;
    if (flags & 0x80) rc_input.periodic_check(clock);
  }
  return 0;
}
