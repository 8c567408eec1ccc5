// The USB stream demultiplexer on OUT reads as the camera sends them. Input:
// records of [read size][clock step][bytes]; each read is 1..512 bytes. The
// payloads handed on (data and video, units included) never add up to more
// than the bytes read, and the fill stays within the buffer.
#include "fuzz/fuzz_support.h"
#include "usblink/stream_demux.h"

namespace {

DiscardLog discard_log;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t handed_on = 0;
  size_t read_in = 0;
  uint32_t clock = 1000;
  auto take = [&handed_on](const uint8_t* bytes, size_t length) {
    FUZZ_CHECK(bytes != nullptr);
    handed_on += length;
  };
  StreamDemux demux{take, take, [&clock] { return clock; }};
  FUZZ_CHECK(demux.allocate() == 0);

  FuzzInput input(data, size);
  while (!input.empty()) {
    const size_t wanted = input.byte() * 2u + 1;
    clock += input.byte();
    const auto [bytes, length] = input.bytes(wanted > StreamDemux::kReadSize ? StreamDemux::kReadSize : wanted);
    if (length == 0) break;
    std::memcpy(demux.read_space(), bytes, length);
    read_in += length;
    const int result = demux.take_read(length);
    FUZZ_CHECK(handed_on <= read_in);
    FUZZ_CHECK(demux.receive_fill() <= StreamDemux::kLongestFill);
    if (result != 0) break;
  }
  return 0;
}
