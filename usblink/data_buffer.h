// The data payloads waiting for the data sender: appended by the USB read
// thread, taken by the sender as one datagram to the controller. Payloads that
// arrive between two takes go out together, back to back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

class DataBuffer {
 public:
  static constexpr size_t kSize = 10000;

  // Appends a payload. When it would take the waiting bytes past 9999, they
  // are discarded and the payload starts the buffer again. A payload longer
  // than the whole buffer is dropped: it cannot be sent whole, and a cut
  // camera packet would be a corrupt one.
  void append(const uint8_t* payload, size_t length);

  // Copies the waiting bytes to out (kSize bytes of room) and empties the
  // buffer, in one step with respect to append(): no payload is lost or
  // taken twice. Returns the number of bytes, 0 when none wait.
  size_t take(uint8_t* out);

 private:
  std::mutex mutex_;
  std::array<uint8_t, kSize> bytes_{};
  size_t fill_ = 0;
};
