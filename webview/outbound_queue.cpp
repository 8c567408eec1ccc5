#include "webview/outbound_queue.h"

#include <utility>

bool OutboundQueue::push_video(std::shared_ptr<const std::string> bytes) {
  if (queued_bytes_ + bytes->size() > kVideoBudget) {
    ++dropped_video_;
    gap_ = true;
    return false;
  }
  if (gap_) {
    push(gap_notice(), false);
    gap_ = false;
  }
  push(std::move(bytes), true);
  return true;
}

bool OutboundQueue::push_state(std::shared_ptr<const std::string> bytes) {
  if (queued_bytes_ + bytes->size() > kStateLimit) return false;
  push(std::move(bytes), false);
  return true;
}

void OutboundQueue::pop() {
  queued_bytes_ -= messages_.front().bytes->size();
  messages_.pop_front();
}

void OutboundQueue::push(std::shared_ptr<const std::string> bytes, bool binary) {
  queued_bytes_ += bytes->size();
  messages_.push_back({std::move(bytes), binary});
}

const std::shared_ptr<const std::string>& OutboundQueue::gap_notice() {
  static const auto notice = std::make_shared<const std::string>(R"({"t":"gap"})");
  return notice;
}
