// The PWM decoder on any edge sequence. Input: [pin count 1..8], then edges
// of [pin][level and flags][tick step u16]; flags run the periodic check and
// jump the clock. Every report carries one width per pin.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "rxdecoder/pwm_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const size_t pin_count = input.byte() % 8 + 1;
  std::vector<unsigned> pins;
  for (size_t i = 0; i < pin_count; ++i) pins.push_back(static_cast<unsigned>(4 + i));
  uint32_t clock = 1000;
  auto on_frame = [pin_count](uint8_t source, const uint16_t* values, size_t count) {
    FUZZ_CHECK(source == 0);
    FUZZ_CHECK(count == pin_count);
    FUZZ_CHECK(values != nullptr);
  };
  auto on_lost = [](uint8_t source) { FUZZ_CHECK(source == 0); };
  PwmDecoder decoder{0, pins, on_frame, on_lost, [&clock] { return clock; }};

  uint32_t tick = input.le32();
  decoder.start(tick);
  while (!input.empty()) {
    // Pins beyond the decoder's own (up to 12) are edges it must ignore.
    const unsigned pin = 4 + input.byte() % 12;
    const uint8_t flags = input.byte();
    tick += input.le16() * ((flags & 0x40) ? 64u : 1u);
    clock += (flags >> 1) & 0x1F;
    decoder.on_edge(pin, flags & 1, tick);
    if (flags & 0x80) decoder.periodic_check(clock);
  }
  return 0;
}
