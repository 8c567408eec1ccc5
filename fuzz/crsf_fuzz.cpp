// The CRSF input on any byte stream. Input: chunks of [flags][pause][length]
// [bytes], as feed_serial_chunks reads them. Every reported frame has 16
// channels of 11 bits and is one that the line carried whole with its right
// length and CRC: its bytes, packed again, are in the stream seen so far.
#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "rxdecoder/crsf_decoder.h"
#include "rxdecoder/rc_input.h"
#include "wire/crsf_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t clock = 1000;
  std::vector<uint8_t> seen;
  auto on_frame = [&seen](uint8_t source, const uint16_t* values, size_t count) {
    FUZZ_CHECK(source == 1);
    FUZZ_CHECK(count == CrsfDecoder::kChannelCount);
    for (size_t i = 0; i < count; ++i) FUZZ_CHECK(values[i] <= 0x7FF);
    const std::vector<uint8_t> frame = make_crsf_channels_frame(std::span(values, count));
    FUZZ_CHECK(std::search(seen.begin(), seen.end(), frame.begin(), frame.end()) != seen.end());
  };
  auto on_lost = [](uint8_t source) { FUZZ_CHECK(source == 1); };
  auto on_link = [&seen](uint8_t source, const RcLinkStatistics& link) {
    FUZZ_CHECK(source == 1);
    FUZZ_CHECK(link.uplink_rssi_1 <= 0 && link.uplink_rssi_2 <= 0 && link.downlink_rssi <= 0);
    FUZZ_CHECK(!seen.empty());
  };
  RcInput rc_input{1, std::make_unique<CrsfDecoder>(), on_frame, on_lost, [&clock] { return clock; }, on_link};

  FuzzInput input(data, size);
  // 24 µs a byte at 420000 baud.
  feed_serial_chunks(input, rc_input, clock, 24, 0, seen);
  return 0;
}
