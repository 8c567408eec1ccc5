/*
 * Both calls hold one mutex, so an append's copy never interleaves with a take's copy and reset.
 */
#include "usblink/data_buffer.h"

#include <cstring>

void DataBuffer::append(const uint8_t* payload, size_t length) {
  if (length > kSize) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // With 9500 bytes waiting, a 500-byte payload would reach 10000, so it starts over at offset 0.
  if (fill_ + length > kSize - 1) fill_ = 0;
  std::memcpy(bytes_.data() + fill_, payload, length);
  fill_ += length;
}

size_t DataBuffer::take(uint8_t* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t length = fill_;
  std::memcpy(out, bytes_.data(), length);
  fill_ = 0;
  return length;
}
