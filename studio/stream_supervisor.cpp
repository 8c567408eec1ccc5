/*
 * Keeps the stream's state and the time of the next connection attempt; the caller polls
 * attempt_due and reports live, error or failure back. Each error doubles the pause before the
 * next attempt up to kLongestRetryMs, and going live or a new start resets it to kFirstRetryMs.
 */
#include "studio/stream_supervisor.h"

#include <algorithm>

#include "common/clock.h"

void StreamSupervisor::start(uint32_t now) {
  state_ = State::kConnecting;
  reason_.clear();
  attempt_pending_ = true;
  attempt_ms_ = now;
  retry_pause_ms_ = kFirstRetryMs;
}

void StreamSupervisor::stop() {
  state_ = State::kOff;
  reason_.clear();
  attempt_pending_ = false;
}

bool StreamSupervisor::attempt_due(uint32_t now) {
  // The signed difference stays right across the wrap of the millisecond clock: attempt_ms_ 10 and
  // now 0xFFFFFFF0 give -26, so the attempt is not yet due.
  if (!attempt_pending_ || static_cast<int32_t>(now - attempt_ms_) < 0) return false;
  attempt_pending_ = false;
  return true;
}

void StreamSupervisor::on_live() {
  if (state_ != State::kConnecting && state_ != State::kReconnecting) return;
  state_ = State::kLive;
  reason_.clear();
  retry_pause_ms_ = kFirstRetryMs;
}

void StreamSupervisor::on_error(const std::string& why, uint32_t now) {
  // Errors arriving after stop or a failure leave the state alone and schedule no retry.
  if (state_ == State::kOff || state_ == State::kFailed) return;
  state_ = State::kReconnecting;
  reason_ = why;
  attempt_pending_ = true;
  attempt_ms_ = now + retry_pause_ms_;
  // Successive pauses run 1000, 2000, 4000, 8000, 16000, then 30000 for every further error until
  // on_live or start resets them.
  retry_pause_ms_ = std::min(retry_pause_ms_ * 2, kLongestRetryMs);
}

void StreamSupervisor::on_failed(const std::string& why) {
  state_ = State::kFailed;
  reason_ = why;
  attempt_pending_ = false;
}

const char* StreamSupervisor::state_name() const {
  switch (state_) {
    case State::kConnecting: return "connecting";
    case State::kLive: return "live";
    case State::kReconnecting: return "reconnecting";
    case State::kFailed: return "failed";
    default: return "off";
  }
}
