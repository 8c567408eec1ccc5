// The camera link's hot paths: scanning and decoding a telemetry datagram, and
// building a gimbal speed packet (sent every 30 ms while the gimbal moves).
// Each beside a baseline of the same size in the same run, and with a count of
// heap allocations made inside the timed loop, which must stay 0.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/allocation_counter.h"
#include "camhub/camera/commands.h"
#include "camhub/camera/packet.h"
#include "camhub/camera/telemetry.h"
#include "camhub/message_sink.h"
#include "wire/camera_wire.h"

namespace {

class NullSink : public MessageSink {
 public:
  void broadcast(const uint8_t* payload, size_t length, uint8_t) override {
    benchmark::DoNotOptimize(payload);
    benchmark::DoNotOptimize(length);
  }
};

class NullPort : public DatagramPort {
 public:
  int send_to_peer(const uint8_t* data, size_t length) override {
    benchmark::DoNotOptimize(data);
    return static_cast<int>(length);
  }
};

// One datagram as the bridge forwards it: attitude, settings and histogram
// reports back to back, repeated.
std::vector<uint8_t> telemetry_datagram(int repeats) {
  std::vector<uint8_t> datagram;
  for (int i = 0; i < repeats; ++i) {
    for (const auto& report : {make_camera_report(53, 4, {{11, le16(1234)}, {13, le16(static_cast<uint16_t>(-500))}}),
                               make_camera_report(107, 2, {{11, {1, 0, 3}}}),
                               make_camera_report(77, 2, {{13, std::vector<uint8_t>(64, 7)}})}) {
      datagram.insert(datagram.end(), report.begin(), report.end());
    }
  }
  return datagram;
}

void report_allocations(benchmark::State& state, size_t before) {
  state.counters["allocations"] = static_cast<double>(heap_allocations() - before);
}

void BM_ScanTelemetry(benchmark::State& state) {
  const std::vector<uint8_t> datagram = telemetry_datagram(static_cast<int>(state.range(0)));
  StatusBlock status{};
  NullSink sink;
  NullPort port;
  CameraLink link(port);
  CameraCommands commands(link, [](uint32_t) {});
  TelemetryDecoder decoder(status, sink, commands);
  const size_t before = heap_allocations();
  for (auto _ : state) decoder.scan_datagram(datagram.data(), datagram.size(), 1000);
  report_allocations(state, before);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * datagram.size()));
}
BENCHMARK(BM_ScanTelemetry)->Arg(1)->Arg(20);

void BM_MemcpyTelemetry(benchmark::State& state) {
  const std::vector<uint8_t> datagram = telemetry_datagram(static_cast<int>(state.range(0)));
  std::vector<uint8_t> copy(datagram.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), datagram.data(), datagram.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * datagram.size()));
}
BENCHMARK(BM_MemcpyTelemetry)->Arg(1)->Arg(20);

void BM_BuildGimbalSpeedPacket(benchmark::State& state) {
  NullPort port;
  CameraLink link(port);
  CameraCommands commands(link, [](uint32_t) {});
  const size_t before = heap_allocations();
  for (auto _ : state) commands.gimbal_speed(0.5, -0.25, 0.0);
  report_allocations(state, before);
}
BENCHMARK(BM_BuildGimbalSpeedPacket);

// Baseline: the CRC-16 over the same 18 bytes that the packet's checksum covers.
void BM_Crc16OfPacketBody(benchmark::State& state) {
  uint8_t body[18] = {0x55, 0x14, 0x04, 0x6D, 0x02, 0x04, 0x07, 0x00, 0x40, 0x04, 0x0C, 0xE8, 0x03};
  for (auto _ : state) {
    benchmark::DoNotOptimize(body);
    benchmark::DoNotOptimize(camera_crc16(body, sizeof body));
  }
}
BENCHMARK(BM_Crc16OfPacketBody);

}  // namespace

BENCHMARK_MAIN();
