// One camhub client, many browsers: every datagram from camhub is decoded once
// and the result (the video bytes, or the state message's JSON) is made once
// and queued for every browser. Each browser drains its own queue at its own
// pace; the queue's bounds (outbound_queue.h) keep a slow one from costing
// the others anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "webview/outbound_queue.h"

// True when an H.264 key frame begins in these bytes of the Annex B stream: a
// start code followed by a sequence parameter set (type 7, sent before each
// key frame) or by the first slice of an IDR picture (type 5 with
// first_mb_in_slice 0, whose Exp-Golomb code is the single bit 1). A start
// code cut by a datagram boundary is not seen; the next key frame is.
bool starts_key_frame(std::span<const uint8_t> bytes);

class Browser {
 public:
  virtual ~Browser() = default;
  // New messages wait in queue(): start writing them unless a write is under way.
  virtual void wake() = 0;
  // The browser stopped reading and its queue is full: close the connection.
  virtual void drop() = 0;
  OutboundQueue& queue() { return queue_; }

 private:
  OutboundQueue queue_;
};

class Fanout {
 public:
  // A browser joins: it gets the latest state at once, then a marker that
  // the replay has ended (the replay says nothing about whether camhub is
  // there now), then everything new.
  void add(Browser& browser, uint32_t now);
  void remove(Browser& browser);
  size_t browsers() const { return browsers_.size(); }

  // One datagram from camhub, at now (ms). Returns false when it is not a client frame.
  bool relay(std::span<const uint8_t> datagram, uint32_t now);
  // A state text of webview's own (for example the browser count).
  void publish_state(const std::string& key, std::string json, bool replay, uint32_t now);
  // A state text for this browser alone (an answer to its own request).
  void tell(Browser& browser, std::string json, uint32_t now);

 private:
  void publish_video(std::span<const uint8_t> bytes, uint32_t now);
  void publish(const std::shared_ptr<const std::string>& message, uint32_t now);

  static const std::shared_ptr<const std::string>& replay_end();

  std::vector<Browser*> browsers_;
  struct Latest {
    std::string key;
    std::shared_ptr<const std::string> json;
  };
  std::vector<Latest> latest_;  // a dozen kinds: a vector beats a map here
};
