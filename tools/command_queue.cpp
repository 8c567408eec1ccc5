/*
 * Releases queued commands one per take_due call, only after camhub has answered and kSpacingMs
 * after the previous send.
 */
#include "tools/command_queue.h"

std::optional<std::string> CommandQueue::take_due(uint32_t now) {
  if (until_due(now) != 0) return std::nullopt;
  std::string json = std::move(waiting_.front());
  waiting_.pop_front();
  sent_any_ = true;
  last_sent_ms_ = now;
  return json;
}

uint32_t CommandQueue::until_due(uint32_t now) const {
  if (waiting_.empty() || !answered_) return kNothingWaiting;
  if (!sent_any_) return 0;
  const uint32_t elapsed = now - last_sent_ms_;
  // Example: sent at 1000, now 1100, so 200 ms remain.
  return elapsed >= kSpacingMs ? 0 : kSpacingMs - elapsed;
}
