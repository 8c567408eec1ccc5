#include "rxdecoder/rc_input.h"

#include <algorithm>
#include <utility>

RcInput::RcInput(uint8_t source, std::unique_ptr<RcProtocol> protocol, RcFrameHandler on_frame,
                 RcLostHandler on_lost, MillisecondClock clock, RcLinkHandler on_link)
    : source_(source),
      on_frame_(std::move(on_frame)),
      on_lost_(std::move(on_lost)),
      clock_(std::move(clock)),
      on_link_(std::move(on_link)),
      protocol_(std::move(protocol)) {}

void RcInput::on_edge(unsigned pin, unsigned level, uint32_t tick) {
  Report report;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    report = take(protocol_->on_edge(pin, level, tick));
  }
  hand_on(report);
}

// One lock for the bytes between frames; it is let go for each hand-on.
void RcInput::on_bytes(std::span<const uint8_t> bytes, uint32_t time_us) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (uint8_t byte : bytes) {
    const Report report = take(protocol_->on_byte(byte, time_us));
    if (!report.any()) continue;
    lock.unlock();
    hand_on(report);
    lock.lock();
  }
}

void RcInput::on_quiet(uint32_t time_us) {
  Report report;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    report = take(protocol_->on_quiet(time_us));
  }
  hand_on(report);
}

void RcInput::periodic_check(uint32_t now) {
  Report report;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    enabled_ = true;
    // A handler still at work keeps the input from reading; that is no silence.
    if (handing_on_ > 0 || !receiving_ || elapsed_ms(last_frame_time_, now) <= kRcSilenceMs) return;
    report.lost = lose();
    if (report.any()) ++handing_on_;
  }
  hand_on(report);
}

// Under the lock. The values are copied: after the lock is released the
// protocol may already be at its next input or reset by a check.
RcInput::Report RcInput::take(const RcResult& result) {
  Report report;
  if (!result) return report;
  if (enabled_ && !result->values.empty()) {
    report.count = std::min(result->values.size(), report.values.size());
    std::copy_n(result->values.begin(), report.count, report.values.begin());
    receiving_ = true;
    last_frame_time_ = clock_();
  }
  if (result->receiver_lost) report.lost = lose();
  if (on_link_) report.link = result->link;
  if (report.any()) ++handing_on_;
  return report;
}

// Under the lock. True when the loss is to be reported: once per signal, and
// only after a frame was passed on. The lost handler zeroes what the frames
// set, so no frame of zeros goes before it.
bool RcInput::lose() {
  enabled_ = false;
  protocol_->reset();
  return std::exchange(receiving_, false);
}

void RcInput::hand_on(const Report& report) {
  if (!report.any()) return;
  if (report.count > 0) on_frame_(source_, report.values.data(), report.count);
  if (report.lost) on_lost_(source_);
  if (report.link) on_link_(source_, *report.link);
  std::lock_guard<std::mutex> lock(mutex_);
  --handing_on_;
  // Silence is counted from when the input is back at its line. A link
  // report alone is no frame: a receiver in failsafe goes on reporting.
  if (receiving_ && report.count > 0) last_frame_time_ = clock_();
}
