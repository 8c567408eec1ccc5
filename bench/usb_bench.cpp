// The USB stream demultiplexer fed the camera's stream in 512-byte reads, as
// the USB read thread feeds it, beside memcpy of the same bytes in the same
// reads. The stream mixes telemetry data packets with video: first direct
// payloads, then whole units. Heap allocations inside the timed loop are
// counted and must stay 0.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/allocation_counter.h"
#include "usblink/data_buffer.h"
#include "usblink/stream_demux.h"
#include "wire/usb_stream.h"

namespace {

void append(std::vector<uint8_t>& stream, const std::vector<uint8_t>& bytes) {
  stream.insert(stream.end(), bytes.begin(), bytes.end());
}

// One second of a camera stream, roughly: a 60-byte telemetry packet between
// video packets of up to 1024 bytes, units of about 40 kB. Unit mode starts at
// the fourth unit start, so the stream holds both modes.
struct CameraStream {
  std::vector<uint8_t> bytes;
  size_t packets = 0;
};

CameraStream camera_stream() {
  CameraStream camera;
  std::vector<uint8_t>& stream = camera.bytes;
  const std::vector<uint8_t> telemetry(60, 0x11);
  for (int unit_index = 0; unit_index < 30; ++unit_index) {
    const std::vector<uint8_t> unit(40000 + 37 * unit_index, static_cast<uint8_t>(unit_index));
    append(stream, make_usb_unit_start(static_cast<uint32_t>(unit.size())));
    camera.packets += 1;
    for (size_t offset = 0; offset < unit.size(); offset += 1024) {
      const size_t piece = std::min<size_t>(1024, unit.size() - offset);
      append(stream, make_usb_video_packet({unit.data() + offset, piece}));
      append(stream, make_usb_data_packet(telemetry));
      camera.packets += 2;
    }
  }
  return camera;
}

void BM_DemultiplexStream(benchmark::State& state) {
  const CameraStream camera = camera_stream();
  const std::vector<uint8_t>& stream = camera.bytes;
  DataBuffer data_buffer;
  std::vector<uint8_t> datagram(DataBuffer::kSize);
  size_t video_bytes = 0;
  uint32_t clock = 1000;
  StreamDemux demux([&](const uint8_t* payload, size_t length) { data_buffer.append(payload, length); },
                    [&](const uint8_t*, size_t length) { video_bytes += length; }, [&] { return clock += 1; });
  if (demux.allocate() != 0) state.SkipWithError("no memory");
  size_t packets = 0;
  const size_t before = heap_allocations();
  for (auto _ : state) {
    for (size_t offset = 0; offset < stream.size(); offset += StreamDemux::kReadSize) {
      const size_t count = std::min(StreamDemux::kReadSize, stream.size() - offset);
      std::memcpy(demux.read_space(), stream.data() + offset, count);
      demux.take_read(count);
      // The data sender flushes about every read at this rate.
      data_buffer.take(datagram.data());
    }
    packets += camera.packets;
  }
  // Read once: setting a counter allocates.
  const auto allocations = static_cast<double>(heap_allocations() - before);
  state.counters["allocations"] = allocations;
  state.counters["allocations_per_packet"] = allocations / static_cast<double>(packets == 0 ? 1 : packets);
  benchmark::DoNotOptimize(video_bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_DemultiplexStream);

// Baseline: the same bytes copied in the same reads, as the OUT reads alone move them.
void BM_MemcpyStream(benchmark::State& state) {
  const std::vector<uint8_t> stream = camera_stream().bytes;
  std::vector<uint8_t> buffer(StreamDemux::kReceiveBufferSize);
  for (auto _ : state) {
    for (size_t offset = 0; offset < stream.size(); offset += StreamDemux::kReadSize) {
      const size_t count = std::min(StreamDemux::kReadSize, stream.size() - offset);
      std::memcpy(buffer.data(), stream.data() + offset, count);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_MemcpyStream);

}  // namespace

BENCHMARK_MAIN();
