// The PPM decoder on any edge sequence. Input: [sync gap u16], then edges of
// [level and flags][tick step u16]; flags run the periodic check and jump the
// clock. Every report holds at most the decoder's 16 values.
#include "fuzz/fuzz_support.h"
#include "rxdecoder/ppm_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const uint16_t sync_gap = input.le16();
  uint32_t clock = 1000;
  auto on_frame = [](uint8_t source, const uint16_t* values, size_t count) {
    FUZZ_CHECK(source == 1);
    FUZZ_CHECK(values != nullptr && count <= PpmDecoder::kReportedValues);
  };
  auto on_lost = [](uint8_t source) { FUZZ_CHECK(source == 1); };
  PpmDecoder decoder{1, sync_gap, on_frame, on_lost, [&clock] { return clock; }};

  uint32_t tick = input.le32();
  decoder.start(tick);
  while (!input.empty()) {
    const uint8_t flags = input.byte();
    tick += input.le16() * ((flags & 0x40) ? 64u : 1u);
    clock += (flags >> 1) & 0x1F;
    decoder.on_edge(17, flags & 1, tick);
    if (flags & 0x80) decoder.periodic_check(clock);
  }
  return 0;
}
