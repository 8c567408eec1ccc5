#include "webview/fanout.h"

#include <algorithm>

#include "webview/state_json.h"
#include "wire/client_wire.h"

void Fanout::add(Browser& browser) {
  browsers_.push_back(&browser);
  for (const auto& latest : latest_) browser.queue().push_state(latest.json);
  browser.wake();
}

void Fanout::remove(Browser& browser) { std::erase(browsers_, &browser); }

bool Fanout::relay(std::span<const uint8_t> datagram) {
  const auto frame = decode_client_frame(datagram);
  if (!frame) return false;
  if (std::holds_alternative<VideoMessage>(frame->message)) {
    publish_video(datagram.subspan(kClientHeaderSize));
  } else if (auto state = state_json(frame->message)) {
    publish_state(state->key, std::move(state->json), state->replay);
  }
  return true;
}

void Fanout::publish_video(std::span<const uint8_t> bytes) {
  if (browsers_.empty()) return;
  const auto message = std::make_shared<const std::string>(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (Browser* browser : browsers_)
    if (browser->queue().push_video(message)) browser->wake();
}

void Fanout::publish_state(const std::string& key, std::string json, bool replay) {
  auto message = std::make_shared<const std::string>(std::move(json));
  if (replay) {
    auto latest = std::find_if(latest_.begin(), latest_.end(), [&](const Latest& l) { return l.key == key; });
    if (latest == latest_.end()) latest_.push_back({key, message});
    else latest->json = message;
  }
  publish(message);
}

void Fanout::publish(const std::shared_ptr<const std::string>& message) {
  // drop() may end up in remove(): walk a copy.
  const std::vector<Browser*> browsers = browsers_;
  for (Browser* browser : browsers) {
    if (browser->queue().push_state(message)) browser->wake();
    else browser->drop();
  }
}
