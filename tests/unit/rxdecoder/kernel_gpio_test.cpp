#include "rxdecoder/gpio/kernel_gpio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "rxdecoder/gpio/simulated_gpio.h"
#include "rxdecoder/ppm_decoder.h"
#include "rxdecoder/pwm_decoder.h"
#include "rxdecoder/rc_input.h"
#include "tests/support/rc_events.h"

namespace {

using Lines = std::vector<std::string>;

// A chip whose edges are a recording: each read hands out the recorded edges
// of the watched pins, up to the room given, as the kernel hands out what
// waits on the lines.
class RecordedChip : public GpioChip {
 public:
  explicit RecordedChip(std::vector<GpioEvent> recording, bool present = true)
      : recording_(recording.begin(), recording.end()), present_(present) {}

  bool open() override { return present_; }
  bool watch(unsigned pin) override {
    watched_.push_back(pin);
    return true;
  }
  int read_events(std::span<GpioEvent> events, int) override {
    size_t filled = 0;
    while (filled < events.size() && !recording_.empty()) {
      const GpioEvent event = recording_.front();
      recording_.pop_front();
      if (std::find(watched_.begin(), watched_.end(), event.pin) != watched_.end()) events[filled++] = event;
    }
    return static_cast<int>(filled);
  }
  void close() override {}

  bool drained() const { return recording_.empty(); }

 private:
  std::deque<GpioEvent> recording_;
  std::vector<unsigned> watched_;
  bool present_;
};

constexpr std::array<unsigned, 8> kRc1Pins = {17, 27, 22, 23, 18, 24, 4, 25};
constexpr std::array<uint16_t, 8> kWidths = {1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700};
// The kernel stamps in ns since boot; this boot is old enough that the µs
// tick wraps 30 ms into the recording, and the stamps carry sub-µs parts.
constexpr uint64_t kFirstEdgeNs = ((uint64_t{5} << 32) - 30000) * 1000 + 437;

// Three 20 ms periods of a PWM receiver: every pin's pulse, one after the other.
std::vector<GpioEvent> pwm_recording() {
  std::vector<GpioEvent> edges;
  for (uint64_t period = 0; period < 3; ++period) {
    uint64_t at = kFirstEdgeNs + period * 20000000;
    for (size_t i = 0; i < kRc1Pins.size(); ++i) {
      edges.push_back({kRc1Pins[i], 1, at});
      edges.push_back({kRc1Pins[i], 0, at + uint64_t{kWidths[i]} * 1000});
      at += 2000000;
    }
  }
  return edges;
}

// Four PPM frames on GPIO 13: eight channels, then the sync gap; the first
// gap only puts the decoder in step.
std::vector<GpioEvent> ppm_recording() {
  std::vector<GpioEvent> edges;
  uint64_t at = kFirstEdgeNs;
  for (int frame = 0; frame < 4; ++frame) {
    for (uint16_t width : kWidths) {
      edges.push_back({13, 1, at});
      edges.push_back({13, 0, at + 300000});
      at += uint64_t{width} * 1000;
    }
    edges.push_back({13, 1, at});
    edges.push_back({13, 0, at + 300000});
    at += 8000000;
  }
  edges.push_back({13, 1, at});  // the gap that ends the last frame
  return edges;
}

// The same edges as the simulation's socket carries them: "pin level tick".
std::string as_socket_lines(const std::vector<GpioEvent>& edges) {
  std::string lines;
  for (const GpioEvent& edge : edges) {
    lines += std::to_string(edge.pin) + " " + std::to_string(edge.level) + " " +
             std::to_string(static_cast<uint32_t>(edge.timestamp_ns / 1000)) + "\n";
  }
  return lines;
}

struct PulseInput {
  const char* name;
  std::vector<GpioEvent> (*recording)();
  std::unique_ptr<RcProtocol> (*protocol)();
  std::vector<unsigned> pins;
  Lines expected;
};

std::vector<PulseInput> pulse_inputs() {
  const std::string pwm = frame_line(0, {1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700});
  std::vector<PulseInput> inputs;
  // From the third pulse of the first period on, every pulse reports all
  // widths; the first period's later pins are still 0.
  Lines pwm_lines = {frame_line(0, {1000, 1100, 1200, 0, 0, 0, 0, 0}), frame_line(0, {1000, 1100, 1200, 1300, 0, 0, 0, 0}),
                     frame_line(0, {1000, 1100, 1200, 1300, 1400, 0, 0, 0}),
                     frame_line(0, {1000, 1100, 1200, 1300, 1400, 1500, 0, 0}),
                     frame_line(0, {1000, 1100, 1200, 1300, 1400, 1500, 1600, 0})};
  for (int i = 0; i < 17; ++i) pwm_lines.push_back(pwm);
  inputs.push_back({"PWM, 8 channels", pwm_recording, []() -> std::unique_ptr<RcProtocol> {
                      return std::make_unique<PwmDecoder>(kRc1Pins);
                    },
                    {kRc1Pins.begin(), kRc1Pins.end()}, pwm_lines});
  const std::string ppm = frame_line(0, {1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 0, 0, 0, 0, 0, 0, 0, 0});
  inputs.push_back({"PPM, 8 channels", ppm_recording, []() -> std::unique_ptr<RcProtocol> {
                      return std::make_unique<PpmDecoder>(4000);
                    },
                    {13}, {ppm, ppm, ppm}});
  return inputs;
}

// The kernel backend hands each recorded edge on with its stamp cut to a
// 32-bit µs tick, so its frames are those of the simulation fed the same edges.
TEST(KernelGpio, RecordedEdgesGiveTheSameFramesAsTheSimulation) {
  for (const PulseInput& c : pulse_inputs()) {
    RcEvents through_kernel;
    RcInput kernel_input(0, c.protocol(), through_kernel.frame_handler(), through_kernel.lost_handler(),
                         through_kernel.clock());
    auto chip = std::make_unique<RecordedChip>(c.recording());
    RecordedChip& recorded = *chip;
    KernelGpio kernel(std::move(chip));
    for (unsigned pin : c.pins) {
      ASSERT_EQ(kernel.set_input_pull_down(pin), 0);
      ASSERT_EQ(kernel.set_edge_alert(pin, [&](unsigned p, unsigned l, uint32_t t) { kernel_input.on_edge(p, l, t); }),
                0);
    }
    while (!recorded.drained()) kernel.deliver_events(0);

    RcEvents through_socket;
    RcInput socket_input(0, c.protocol(), through_socket.frame_handler(), through_socket.lost_handler(),
                         through_socket.clock());
    SimulatedGpio simulated("/nonexistent/gpio");
    for (unsigned pin : c.pins) {
      simulated.set_edge_alert(pin, [&](unsigned p, unsigned l, uint32_t t) { socket_input.on_edge(p, l, t); });
    }
    simulated.deliver(as_socket_lines(c.recording()));

    const Lines kernel_lines = through_kernel.take();
    EXPECT_EQ(kernel_lines, c.expected) << c.name;
    EXPECT_EQ(through_socket.take(), kernel_lines) << c.name;
  }
}

TEST(KernelGpio, TicksAreTheStampsInMicrosecondsCutTo32Bits) {
  const std::vector<GpioEvent> edges = {{17, 1, kFirstEdgeNs}, {17, 0, kFirstEdgeNs + 40000000}, {27, 1, 999}};
  KernelGpio kernel(std::make_unique<RecordedChip>(edges));
  std::vector<std::string> seen;
  kernel.set_edge_alert(17, [&](unsigned pin, unsigned level, uint32_t tick) {
    seen.push_back(std::to_string(pin) + " " + std::to_string(level) + " " + std::to_string(tick));
  });
  kernel.deliver_events(0);
  // Pin 27 was never watched.
  EXPECT_EQ(seen, (std::vector<std::string>{"17 1 4294937296", "17 0 10000"}));
}

TEST(KernelGpio, NoChipIsAFailedStart) {
  KernelGpio kernel(std::make_unique<RecordedChip>(std::vector<GpioEvent>{}, false));
  EXPECT_LT(kernel.initialise(), 0);
}

}  // namespace
