// What one browser has still to receive, bounded so that a slow browser costs
// the box a fixed amount of memory, never holds up the others and never
// watches old pictures. Messages are shared, not copied: one video datagram or
// one state text is made once and queued for every browser.
//
// Video is the bulk and can be lost. It is bounded by time: once the oldest
// video waiting for this browser is older than kVideoLagMs (or, as a memory
// cap, the waiting video passes kVideoBudget bytes), all waiting video is
// dropped and so is everything up to the next key frame, which then goes out
// after a gap notice; the page shows the gap and its decoder restarts at that
// key frame. A browser on slow Wi-Fi thus plays fewer pictures, never old ones.
// State messages are small and each replaces nothing, so they are always
// queued, up to their own limit kStateLimit (apart from the video's); a
// browser that lets that fill up is not reading at all and is disconnected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

struct OutboundMessage {
  std::shared_ptr<const std::string> bytes;
  bool binary;        // video (binary WebSocket frame) or state (text frame)
  uint32_t queued_ms;  // when it was queued, on the monotonic clock
};

class OutboundQueue {
 public:
  static constexpr uint32_t kVideoLagMs = 500;
  static constexpr size_t kVideoBudget = 512 * 1024;
  static constexpr size_t kStateLimit = 2 * 1024 * 1024;

  // Queues a video datagram; key_start says that a key frame begins in it.
  // False when it was dropped.
  bool push_video(std::shared_ptr<const std::string> bytes, bool key_start, uint32_t now);
  // Queues a state text; false when the state limit is reached (the browser is stuck).
  bool push_state(std::shared_ptr<const std::string> bytes, uint32_t now);

  bool empty() const { return messages_.empty(); }
  // Takes the next message to write off the queue.
  OutboundMessage take();

  size_t queued_video_bytes() const { return video_bytes_; }
  size_t queued_state_bytes() const { return state_bytes_; }
  size_t dropped_video() const { return dropped_video_; }

  // The text frame that tells the page that video was dropped before the next datagram.
  static const std::shared_ptr<const std::string>& gap_notice();

 private:
  bool video_is_late(size_t incoming, uint32_t now) const;
  void drop_waiting_video();

  std::deque<OutboundMessage> messages_;
  size_t video_bytes_ = 0;
  size_t state_bytes_ = 0;
  size_t dropped_video_ = 0;
  bool waiting_for_key_ = false;  // video was dropped; resume at a key frame, after a gap notice
};
