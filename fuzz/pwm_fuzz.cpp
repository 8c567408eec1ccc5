// The PWM input on any edge sequence. Input: [pin count 1..8], then edges of
// [pin][level and flags][tick step u16]; flags run the periodic check and
// jump the clock. Every report carries one width per pin, each 0 or a
// plausible pulse, and a loss comes only after a report.
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "rxdecoder/pwm_decoder.h"
#include "rxdecoder/rc_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const size_t pin_count = input.byte() % 8 + 1;
  std::vector<unsigned> pins;
  for (size_t i = 0; i < pin_count; ++i) pins.push_back(static_cast<unsigned>(4 + i));
  uint32_t clock = 1000;
  bool reported = false;
  auto on_frame = [pin_count, &reported](uint8_t source, const uint16_t* values, size_t count) {
    FUZZ_CHECK(source == 0);
    FUZZ_CHECK(count == pin_count);
    for (size_t i = 0; i < count; ++i) FUZZ_CHECK(values[i] == 0 || (values[i] >= 750 && values[i] <= 2250));
    reported = true;
  };
  auto on_lost = [&reported](uint8_t source) {
    FUZZ_CHECK(source == 0);
    FUZZ_CHECK(reported);
    reported = false;
  };
  RcInput rc_input{0, std::make_unique<PwmDecoder>(pins), on_frame, on_lost, [&clock] { return clock; }};

  uint32_t tick = input.le32();
  while (!input.empty()) {
    // Pins beyond the decoder's own (up to 12) are edges it must ignore.
    const unsigned pin = 4 + input.byte() % 12;
    const uint8_t flags = input.byte();
    tick += input.le16() * ((flags & 0x40) ? 64u : 1u);
    clock += (flags >> 1) & 0x1F;
    rc_input.on_edge(pin, flags & 1, tick);
    if (flags & 0x80) rc_input.periodic_check(clock);
  }
  return 0;
}
