/*
 * Stores each broadcast as a payload copy with its flag behind one mutex; messages() and
 * payloads() return copies, the latter without flags, and clear() empties the store.
 */
#include "tests/support/recording_sink.h"

void RecordingSink::broadcast(const uint8_t* payload, size_t length, uint8_t flag) {
  std::lock_guard<std::mutex> guard(lock_);
  messages_.push_back({std::vector<uint8_t>(payload, payload + length), flag});
}

std::vector<RecordedMessage> RecordingSink::messages() const {
  std::lock_guard<std::mutex> guard(lock_);
  return messages_;
}

std::vector<std::vector<uint8_t>> RecordingSink::payloads() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::vector<uint8_t>> payloads;
  for (const auto& message : messages_) payloads.push_back(message.payload);
  return payloads;
}

void RecordingSink::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  messages_.clear();
}
