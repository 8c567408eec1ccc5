/*
 * Decodes each camhub datagram once, wraps the resulting video bytes or state text in one shared
 * string and pushes that pointer into every browser's OutboundQueue, waking each browser that
 * accepted it. Replayable state is kept per key in latest_ for browsers that join later, and a
 * browser that refuses state is dropped.
 */
#include "webview/fanout.h"

#include <algorithm>

#include "webview/state_json.h"
#include "wire/client_wire.h"

bool starts_key_frame(std::span<const uint8_t> bytes) {
  // Scans for a 00 00 01 start code, and i + 3 < size keeps the type byte in range. For 00 00 00
  // 01 67 the match at i = 1 gives 0x67 & 0x1F = 7.
  for (size_t i = 0; i + 3 < bytes.size(); ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
    const uint8_t type = bytes[i + 3] & 0x1F;
    if (type == 7) return true;
    // Type 5 also needs the byte after it: 00 00 01 65 88 has 0x88 & 0x80 set, so it returns true.
    if (type == 5 && i + 4 < bytes.size() && (bytes[i + 4] & 0x80) != 0) return true;
  }
  return false;
}

void Fanout::add(Browser& browser, uint32_t now) {
  browsers_.push_back(&browser);
  // Replayed in the order each key was first published; a key that was updated keeps its slot.
  for (const auto& latest : latest_) browser.queue().push_state(latest.json, now);
  browser.queue().push_state(replay_end(), now);
  browser.wake();
}

const std::shared_ptr<const std::string>& Fanout::replay_end() {
  static const auto marker = std::make_shared<const std::string>(R"({"t":"replayed"})");
  return marker;
}

void Fanout::remove(Browser& browser) { std::erase(browsers_, &browser); }

bool Fanout::relay(std::span<const uint8_t> datagram, uint32_t now) {
  const auto frame = decode_client_frame(datagram);
  // Only an undecodable datagram returns false; messages that state_json turns into nothing still
  // count as relayed.
  if (!frame) return false;
  if (std::holds_alternative<VideoMessage>(frame->message)) {
    publish_video(datagram.subspan(kClientHeaderSize), now);
  } else if (auto state = state_json(frame->message)) {
    publish_state(state->key, std::move(state->json), state->replay, now);
  }
  return true;
}

void Fanout::publish_video(std::span<const uint8_t> bytes, uint32_t now) {
  // With no browsers the datagram is not even copied.
  if (browsers_.empty()) return;
  const auto message = std::make_shared<const std::string>(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const bool key_start = starts_key_frame(bytes);
  for (Browser* browser : browsers_)
    if (browser->queue().push_video(message, key_start, now)) browser->wake();
}

void Fanout::publish_state(const std::string& key, std::string json, bool replay, uint32_t now) {
  auto message = std::make_shared<const std::string>(std::move(json));
  if (replay) {
    auto latest = std::find_if(latest_.begin(), latest_.end(), [&](const Latest& l) { return l.key == key; });
    if (latest == latest_.end()) latest_.push_back({key, message});
    else latest->json = message;
  }
  publish(message, now);
}

void Fanout::tell(Browser& browser, std::string json, uint32_t now) {
  if (browser.queue().push_state(std::make_shared<const std::string>(std::move(json)), now)) browser.wake();
  else browser.drop();
}

void Fanout::publish(const std::shared_ptr<const std::string>& message, uint32_t now) {
  // drop() may end up in remove(): walk a copy.
  const std::vector<Browser*> browsers = browsers_;
  for (Browser* browser : browsers) {
    if (browser->queue().push_state(message, now)) browser->wake();
    else browser->drop();
  }
}
