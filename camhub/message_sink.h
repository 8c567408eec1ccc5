// Where messages to the viewer applications go. The client registry sends them
// to every registered client; tests record them.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint8_t kFlagMessage = 0;
inline constexpr uint8_t kFlagVideo = 1;

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Frames the payload (12-byte client frame, flag 0 or 1) and sends it to
  // every registered client. Safe to call from any thread.
  virtual void broadcast(const uint8_t* payload, size_t length, uint8_t flag) = 0;

  // A 7-byte message: the type, then a, b and c as signed 16-bit little-endian.
  void send_words(uint8_t type, int16_t a, int16_t b, int16_t c);
  // A 7-byte message sent exactly as given.
  void send_bytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6);
};
