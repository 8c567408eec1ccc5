/*
 * Drives the header's GPIO chip through libgpiod: open() finds the chip by its label, watch()
 * requests a pin for both edges and keeps its line and event descriptor, and read_events() polls
 * those descriptors and turns the waiting line events into GpioEvents sorted by stamp. mutex_
 * guards the watched list, so watch() may run while another thread reads.
 */
#include "rxdecoder/gpio/gpiod_chip.h"

#include <gpiod.h>
#include <poll.h>

#include <algorithm>

#include "common/log.h"

namespace {

constexpr const char* kHeaderChipLabels[] = {"pinctrl-bcm2835", "pinctrl-bcm2711", "pinctrl-rp1"};
constexpr const char* kConsumer = "rxdecoder";
// Edges read from one line at a time; more wait for the next call.
constexpr unsigned kEventsPerRead = 16;

}  // namespace

GpiodChip::~GpiodChip() { close(); }

bool GpiodChip::open() {
  // Labels are tried in order and the first chip that opens is kept; the error is logged only when
  // none of them opens.
  for (const char* label : kHeaderChipLabels) {
    chip_ = gpiod_chip_open_by_label(label);
    if (chip_ != nullptr) return true;
  }
  log_err("No GPIO chip of the 40-pin header (pinctrl-bcm2835, pinctrl-bcm2711, pinctrl-rp1) in /dev/gpiochip*\n");
  return false;
}

bool GpiodChip::watch(unsigned pin) {
  if (chip_ == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // The list holds kMostLines (16) lines; a further pin is refused without a log.
  if (watched_count_ == watched_.size()) return false;
  gpiod_line* line = gpiod_chip_get_line(chip_, pin);
  if (line == nullptr) {
    log_errno("gpiod_chip_get_line");
    return false;
  }
  // Kernels before 5.5 know no bias on requests: the pin is then taken as it
  // is set (a receiver drives its outputs both ways).
  if (gpiod_line_request_both_edges_events_flags(line, kConsumer, GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_DOWN) != 0 &&
      gpiod_line_request_both_edges_events(line, kConsumer) != 0) {
    log_errno("gpiod_line_request_both_edges_events");
    return false;
  }
  watched_[watched_count_++] = {pin, line, gpiod_line_event_get_fd(line)};
  return true;
}

int GpiodChip::read_events(std::span<GpioEvent> events, int timeout_ms) {
  std::array<pollfd, kMostLines> waits{};
  size_t count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    count = watched_count_;
    for (size_t i = 0; i < count; ++i) waits[i] = {watched_[i].fd, POLLIN, 0};
  }
  // The descriptors are polled outside the lock, so watch() is not held up for timeout_ms; a line
  // added meanwhile is waited on from the next call. A poll error or a timeout gives 0.
  if (poll(waits.data(), count, timeout_ms) <= 0) return 0;

  size_t filled = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < count && filled < events.size(); ++i) {
    if ((waits[i].revents & POLLIN) == 0) continue;
    std::array<gpiod_line_event, kEventsPerRead> read{};
    // room keeps the writes inside events: with 64 slots and 60 filled, at most 4 events are read
    // from this line and the rest wait for a later call.
    const unsigned room = static_cast<unsigned>(std::min<size_t>(kEventsPerRead, events.size() - filled));
    const int got = gpiod_line_event_read_multiple(watched_[i].line, read.data(), room);
    for (int e = 0; e < got; ++e) {
      const timespec& stamp = read[static_cast<size_t>(e)].ts;
      events[filled++] = {watched_[i].pin, read[static_cast<size_t>(e)].event_type == GPIOD_LINE_EVENT_RISING_EDGE ? 1u : 0u,
                          static_cast<uint64_t>(stamp.tv_sec) * 1000000000u + static_cast<uint64_t>(stamp.tv_nsec)};
    }
  }
  // Each line's edges come in order; across lines the stamps order them.
  std::sort(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(filled),
            [](const GpioEvent& a, const GpioEvent& b) { return a.timestamp_ns < b.timestamp_ns; });
  return static_cast<int>(filled);
}

void GpiodChip::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < watched_count_; ++i) gpiod_line_release(watched_[i].line);
  watched_count_ = 0;
  if (chip_ != nullptr) gpiod_chip_close(chip_);
  chip_ = nullptr;
}
