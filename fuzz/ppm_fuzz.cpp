// The PPM input on any edge sequence. Input: [sync gap u16], then edges of
// [level and flags][tick step u16]; flags run the periodic check and jump the
// clock. Every report holds 16 values: the first 8 each 0 or a plausible
// interval, the rest 0.
#include <memory>

#include "fuzz/fuzz_support.h"
#include "rxdecoder/ppm_decoder.h"
#include "rxdecoder/rc_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const uint16_t sync_gap = input.le16();
  uint32_t clock = 1000;
  auto on_frame = [](uint8_t source, const uint16_t* values, size_t count) {
    FUZZ_CHECK(source == 1);
    FUZZ_CHECK(values != nullptr && count == kRcFrameValues);
    for (size_t i = 0; i < 8; ++i) FUZZ_CHECK(values[i] == 0 || (values[i] >= 750 && values[i] <= 2250));
    for (size_t i = 8; i < count; ++i) FUZZ_CHECK(values[i] == 0);
  };
  auto on_lost = [](uint8_t source) { FUZZ_CHECK(source == 1); };
  RcInput rc_input{1, std::make_unique<PpmDecoder>(sync_gap), on_frame, on_lost, [&clock] { return clock; }};

  uint32_t tick = input.le32();
  while (!input.empty()) {
    const uint8_t flags = input.byte();
    tick += input.le16() * ((flags & 0x40) ? 64u : 1u);
    clock += (flags >> 1) & 0x1F;
    rc_input.on_edge(17, flags & 1, tick);
    if (flags & 0x80) rc_input.periodic_check(clock);
  }
  return 0;
}
