// A MessageSink that keeps every message instead of sending it to clients.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "camhub/message_sink.h"

struct RecordedMessage {
  std::vector<uint8_t> payload;
  uint8_t flag;
};

class RecordingSink : public MessageSink {
 public:
  void broadcast(const uint8_t* payload, size_t length, uint8_t flag) override;
  std::vector<RecordedMessage> messages() const;
  std::vector<std::vector<uint8_t>> payloads() const;
  void clear();

 private:
  mutable std::mutex lock_;
  std::vector<RecordedMessage> messages_;
};
