// The RC decoder's hot paths: SBus, CRSF and iBus bytes as the UART delivers
// them, decoded into frames, and PWM edges as the GPIO delivers them, each
// through its input (framing, loss rule, handler); the edges also through
// the kernel backend's event path and the simulated backend's socket lines.
// Each beside a plain loop over the same input in the same run, and with a
// count of heap allocations inside the timed loop, which must stay 0.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "rxdecoder/crsf_decoder.h"
#include "rxdecoder/gpio/kernel_gpio.h"
#include "rxdecoder/gpio/simulated_gpio.h"
#include "rxdecoder/ibus_decoder.h"
#include "rxdecoder/pwm_decoder.h"
#include "rxdecoder/rc_input.h"
#include "rxdecoder/sbus_decoder.h"
#include "wire/crsf_frame.h"
#include "wire/ibus_frame.h"
#include "wire/sbus_frame.h"

namespace {

// frames SBus frames back to back, sticks moving a little between them.
std::vector<uint8_t> sbus_stream(int frames) {
  std::vector<uint8_t> stream;
  std::array<uint16_t, kSbusChannelCount> channels{};
  for (int i = 0; i < frames; ++i) {
    for (size_t c = 0; c < channels.size(); ++c) channels[c] = static_cast<uint16_t>(172 + (i * 7 + c * 97) % 1640);
    const SbusFrame frame = make_sbus_frame(channels);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  return stream;
}

// Each pass: the line quiet, then the frames as one read.
void BM_SbusDecode(benchmark::State& state) {
  const std::vector<uint8_t> stream = sbus_stream(static_cast<int>(state.range(0)));
  RcInput input(
      1, std::make_unique<SbusDecoder>(),
      [](uint8_t, const uint16_t* values, size_t) { benchmark::DoNotOptimize(values); }, [](uint8_t) {},
      [] { return 1000u; });
  uint32_t time_us = 0;
  const size_t before = heap_allocations();
  for (auto _ : state) {
    input.on_quiet(time_us);
    time_us += SbusDecoder::kPauseUs;
    input.on_bytes(stream, time_us);
    time_us += 10000;
  }
  state.counters["allocations"] = static_cast<double>(heap_allocations() - before);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_SbusDecode)->Arg(1)->Arg(40);

// Baseline: one pass over the same bytes, summing them.
void BM_SbusPlainLoop(benchmark::State& state) {
  const std::vector<uint8_t> stream = sbus_stream(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    unsigned sum = 0;
    for (uint8_t byte : stream) sum += byte;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_SbusPlainLoop)->Arg(1)->Arg(40);

// frames CRSF channel frames (26 bytes) or iBus frames (32 bytes) back to back.
std::vector<uint8_t> serial_stream(bool crsf, int frames) {
  std::vector<uint8_t> stream;
  std::array<uint16_t, 16> channels{};
  for (int i = 0; i < frames; ++i) {
    for (size_t c = 0; c < channels.size(); ++c) {
      channels[c] = static_cast<uint16_t>(crsf ? 172 + (i * 7 + c * 97) % 1640 : 1000 + (i * 7 + c * 97) % 1000);
    }
    if (crsf) {
      const auto frame = make_crsf_channels_frame(channels);
      stream.insert(stream.end(), frame.begin(), frame.end());
    } else {
      const IbusFrame frame = make_ibus_frame(std::span(channels).first(kIbusChannelCount));
      stream.insert(stream.end(), frame.begin(), frame.end());
    }
  }
  return stream;
}

// Each pass: the frames as one read (range(1): 1 CRSF, 0 iBus).
void BM_SerialDecode(benchmark::State& state) {
  const bool crsf = state.range(1) != 0;
  const std::vector<uint8_t> stream = serial_stream(crsf, static_cast<int>(state.range(0)));
  std::unique_ptr<RcProtocol> protocol;
  if (crsf) {
    protocol = std::make_unique<CrsfDecoder>();
  } else {
    protocol = std::make_unique<IbusDecoder>();
  }
  RcInput input(
      1, std::move(protocol), [](uint8_t, const uint16_t* values, size_t) { benchmark::DoNotOptimize(values); },
      [](uint8_t) {}, [] { return 1000u; });
  uint32_t time_us = 0;
  const size_t before = heap_allocations();
  for (auto _ : state) {
    input.on_bytes(stream, time_us);
    time_us += 10000;
  }
  state.counters["allocations"] = static_cast<double>(heap_allocations() - before);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.SetLabel(crsf ? "CRSF" : "iBus");
}
BENCHMARK(BM_SerialDecode)->Args({1, 1})->Args({40, 1})->Args({1, 0})->Args({40, 0});

struct Edge {
  unsigned pin;
  int level;
  uint32_t tick;
};

// One 20 ms PWM period of eight channels: a rising and a falling edge a pin,
// ticks from the period's start.
constexpr std::array<unsigned, 8> kPins = {17, 27, 22, 23, 18, 24, 4, 25};

constexpr uint32_t kPeriodUs = 20000;

std::array<Edge, 2 * kPins.size()> pwm_period() {
  std::array<Edge, 2 * kPins.size()> edges{};
  for (size_t c = 0; c < kPins.size(); ++c) {
    const uint32_t rise = static_cast<uint32_t>(c) * 2000;
    edges[2 * c] = {kPins[c], 1, rise};
    edges[2 * c + 1] = {kPins[c], 0, rise + 1000 + static_cast<uint32_t>(c) * 100};
  }
  return edges;
}

void BM_PwmEdges(benchmark::State& state) {
  RcInput input(
      0, std::make_unique<PwmDecoder>(kPins),
      [](uint8_t, const uint16_t* values, size_t) { benchmark::DoNotOptimize(values); }, [](uint8_t) {},
      [] { return 1000u; });
  const auto edges = pwm_period();
  uint32_t start = 0;
  const size_t before = heap_allocations();
  for (auto _ : state) {
    start += kPeriodUs;  // each period a little later, the tick wrapping in time
    for (const Edge& edge : edges) input.on_edge(edge.pin, static_cast<unsigned>(edge.level), start + edge.tick);
  }
  state.counters["allocations"] = static_cast<double>(heap_allocations() - before);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2 * kPins.size()));
}
BENCHMARK(BM_PwmEdges);

// Baseline: one pass over the same edges, summing their ticks.
void BM_PwmPlainLoop(benchmark::State& state) {
  const auto edges = pwm_period();
  uint32_t start = 0;
  for (auto _ : state) {
    start += kPeriodUs;
    uint32_t sum = 0;
    for (const Edge& edge : edges) sum += start + edge.tick + edge.pin + static_cast<uint32_t>(edge.level);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * edges.size()));
}
BENCHMARK(BM_PwmPlainLoop);

// The kernel's line events for one PWM period after another, as the chip
// hands them to the backend's delivery thread.
class PeriodChip : public GpioChip {
 public:
  bool open() override { return true; }
  bool watch(unsigned) override { return true; }
  int read_events(std::span<GpioEvent> events, int) override {
    const auto edges = pwm_period();
    stamp_ns_ += uint64_t{kPeriodUs} * 1000;
    for (size_t i = 0; i < edges.size(); ++i) {
      events[i] = {edges[i].pin, static_cast<unsigned>(edges[i].level), stamp_ns_ + uint64_t{edges[i].tick} * 1000};
    }
    return static_cast<int>(edges.size());
  }
  void close() override {}

 private:
  uint64_t stamp_ns_ = 0;
};

// The kernel backend's event path: a read of the waiting events, each edge's
// stamp cut to a tick and handed to its pin's handler, and the PWM input.
void BM_PwmEdgesKernelBackend(benchmark::State& state) {
  RcInput input(
      0, std::make_unique<PwmDecoder>(kPins),
      [](uint8_t, const uint16_t* values, size_t) { benchmark::DoNotOptimize(values); }, [](uint8_t) {},
      [] { return 1000u; });
  KernelGpio gpio(std::make_unique<PeriodChip>());
  for (unsigned pin : kPins) {
    gpio.set_edge_alert(pin, [&input](unsigned edge_pin, unsigned level, uint32_t tick) {
      input.on_edge(edge_pin, level, tick);
    });
  }
  const size_t before = heap_allocations();
  for (auto _ : state) gpio.deliver_events(0);
  state.counters["allocations"] = static_cast<double>(heap_allocations() - before);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2 * kPins.size()));
}
BENCHMARK(BM_PwmEdgesKernelBackend);

// The simulated backend's path for the same period: one datagram of text
// lines "pin level tick" parsed and handed to the same input.
void BM_PwmEdgesSimulatedBackend(benchmark::State& state) {
  RcInput input(
      0, std::make_unique<PwmDecoder>(kPins),
      [](uint8_t, const uint16_t* values, size_t) { benchmark::DoNotOptimize(values); }, [](uint8_t) {},
      [] { return 1000u; });
  SimulatedGpio gpio("/nonexistent/gpio");
  for (unsigned pin : kPins) {
    gpio.set_edge_alert(pin, [&input](unsigned edge_pin, unsigned level, uint32_t tick) {
      input.on_edge(edge_pin, level, tick);
    });
  }
  std::string datagram;
  for (const Edge& edge : pwm_period()) {
    datagram += std::to_string(edge.pin) + " " + std::to_string(edge.level) + " " + std::to_string(edge.tick) + "\n";
  }
  const size_t before = heap_allocations();
  for (auto _ : state) gpio.deliver(datagram);
  state.counters["allocations"] = static_cast<double>(heap_allocations() - before);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2 * kPins.size()));
}
BENCHMARK(BM_PwmEdgesSimulatedBackend);

}  // namespace

BENCHMARK_MAIN();
