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
  // A browser joins: it gets the latest state at once, then everything new.
  void add(Browser& browser);
  void remove(Browser& browser);
  size_t browsers() const { return browsers_.size(); }

  // One datagram from camhub. Returns false when it is not a client frame.
  bool relay(std::span<const uint8_t> datagram);
  // A state text of webview's own (for example the browser count).
  void publish_state(const std::string& key, std::string json, bool replay);

 private:
  void publish_video(std::span<const uint8_t> bytes);
  void publish(const std::shared_ptr<const std::string>& message);

  std::vector<Browser*> browsers_;
  struct Latest {
    std::string key;
    std::shared_ptr<const std::string> json;
  };
  std::vector<Latest> latest_;  // a dozen kinds: a vector beats a map here
};
