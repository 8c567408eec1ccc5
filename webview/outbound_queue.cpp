/*
 * Keeps one deque in arrival order with separate byte counts for video and state, which take() and
 * the drop path keep in step with what is queued.
 */
#include "webview/outbound_queue.h"

#include <algorithm>
#include <utility>

#include "common/clock.h"

bool OutboundQueue::push_video(std::shared_ptr<const std::string> bytes, bool key_start, uint32_t now) {
  // Example: 500000 bytes waiting plus a 30000-byte datagram is 530000, past kVideoBudget's
  // 524288, so all waiting video goes.
  if (!waiting_for_key_ && video_is_late(bytes->size(), now)) {
    drop_waiting_video();
    waiting_for_key_ = true;
  }
  if (waiting_for_key_) {
    if (!key_start || bytes->size() > kVideoBudget) {
      ++dropped_video_;
      return false;
    }
    waiting_for_key_ = false;
    // The gap notice counts as state and is queued just ahead of the key frame, without a
    // kStateLimit check.
    state_bytes_ += gap_notice()->size();
    messages_.push_back({gap_notice(), false, now});
  }
  video_bytes_ += bytes->size();
  messages_.push_back({std::move(bytes), true, now});
  return true;
}

bool OutboundQueue::push_state(std::shared_ptr<const std::string> bytes, uint32_t now) {
  if (state_bytes_ + bytes->size() > kStateLimit) return false;
  state_bytes_ += bytes->size();
  messages_.push_back({std::move(bytes), false, now});
  return true;
}

OutboundMessage OutboundQueue::take() {
  // Only valid when empty() is false.
  OutboundMessage message = std::move(messages_.front());
  messages_.pop_front();
  (message.binary ? video_bytes_ : state_bytes_) -= message.bytes->size();
  return message;
}

bool OutboundQueue::video_is_late(size_t incoming, uint32_t now) const {
  if (video_bytes_ + incoming > kVideoBudget) return true;
  // Pushes append, so the first binary message found is the oldest video waiting.
  const auto oldest = std::find_if(messages_.begin(), messages_.end(), [](const OutboundMessage& m) { return m.binary; });
  return oldest != messages_.end() && elapsed_ms(oldest->queued_ms, now) > kVideoLagMs;
}

// A gap notice still waiting goes too: the next one takes its place.
void OutboundQueue::drop_waiting_video() {
  for (const OutboundMessage& message : messages_) {
    if (message.binary) ++dropped_video_;
    else if (message.bytes == gap_notice()) state_bytes_ -= message.bytes->size();
  }
  // Compares pointers, so only the shared notice goes, never a state text that merely reads the
  // same; video_bytes_ becomes 0 because every binary message is gone.
  std::erase_if(messages_, [](const OutboundMessage& m) { return m.binary || m.bytes == gap_notice(); });
  video_bytes_ = 0;
}

const std::shared_ptr<const std::string>& OutboundQueue::gap_notice() {
  static const auto notice = std::make_shared<const std::string>(R"({"t":"gap"})");
  return notice;
}
