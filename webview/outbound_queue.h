// What one browser has still to receive, bounded so that a slow browser costs
// the box a fixed amount of memory and never holds up the others. Messages are
// shared, not copied: one video datagram or one state text is made once and
// queued for every browser.
//
// Video is the bulk and can be lost: once the bytes waiting for this browser
// pass kVideoBudget, further video is dropped until the queue has drained, and
// the browser is told of the gap (its decoder then waits for the next key
// frame). State messages are small and each replaces nothing, so they are
// always queued, up to kStateLimit; a browser that lets that fill up is not
// reading at all and is disconnected.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

struct OutboundMessage {
  std::shared_ptr<const std::string> bytes;
  bool binary;  // video (binary WebSocket frame) or state (text frame)
};

class OutboundQueue {
 public:
  static constexpr size_t kVideoBudget = 512 * 1024;
  static constexpr size_t kStateLimit = 2 * 1024 * 1024;

  // Queues a video datagram unless the budget is spent; false when dropped.
  bool push_video(std::shared_ptr<const std::string> bytes);
  // Queues a state text; false when the limit is reached (the browser is stuck).
  bool push_state(std::shared_ptr<const std::string> bytes);

  bool empty() const { return messages_.empty(); }
  const OutboundMessage& front() const { return messages_.front(); }
  void pop();

  size_t queued_bytes() const { return queued_bytes_; }
  size_t dropped_video() const { return dropped_video_; }

  // The text frame that tells the page that video was dropped before the next datagram.
  static const std::shared_ptr<const std::string>& gap_notice();

 private:
  void push(std::shared_ptr<const std::string> bytes, bool binary);

  std::deque<OutboundMessage> messages_;
  size_t queued_bytes_ = 0;
  size_t dropped_video_ = 0;
  bool gap_ = false;  // video was dropped; say so before the next datagram goes out
};
