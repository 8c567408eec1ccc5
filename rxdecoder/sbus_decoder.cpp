#include "rxdecoder/sbus_decoder.h"

#include <utility>

namespace {

constexpr uint8_t kStartByte = 0x0F;
constexpr uint8_t kEndByte = 0x00;
// Receivers that cycle their end byte send 0x04, 0x14, 0x24, 0x34.
constexpr uint8_t kAlternativeEndNibble = 0x04;
constexpr size_t kFlagsByte = 23;
constexpr size_t kEndByteIndex = 24;
constexpr uint8_t kFailsafeFlag = 0x08;
constexpr uint32_t kSilenceMs = 300;

bool good_end_byte(uint8_t byte) { return byte == kEndByte || (byte & 0x0F) == kAlternativeEndNibble; }

}  // namespace

SbusDecoder::SbusDecoder(uint8_t source, RcFrameHandler on_frame, RcLostHandler on_lost, MillisecondClock clock)
    : source_(source), on_frame_(std::move(on_frame)), on_lost_(std::move(on_lost)), clock_(std::move(clock)) {}

void SbusDecoder::on_bytes(std::span<const uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (uint8_t byte : bytes) take_byte(byte);
}

void SbusDecoder::on_byte(uint8_t byte) {
  std::lock_guard<std::mutex> lock(mutex_);
  take_byte(byte);
}

void SbusDecoder::take_byte(uint8_t byte) {
  if (position_ == 0) {
    // Between frames everything up to the next start byte is skipped.
    if (byte == kStartByte) frame_[position_++] = byte;
    return;
  }
  frame_[position_++] = byte;
  if (position_ < frame_.size()) return;
  position_ = 0;
  // A bad end byte drops the frame; the search goes on with the next byte.
  if (good_end_byte(frame_[kEndByteIndex])) on_frame_complete();
}

void SbusDecoder::on_frame_complete() {
  // Bytes 1-22 hold 16 channels of 11 bits, least significant bit first.
  uint32_t bits = 0;
  int bit_count = 0;
  size_t next = 1;
  for (uint16_t& channel : channels_) {
    while (bit_count < 11) {
      bits |= static_cast<uint32_t>(frame_[next++]) << bit_count;
      bit_count += 8;
    }
    channel = static_cast<uint16_t>(bits & 0x7FF);
    bits >>= 11;
    bit_count -= 11;
  }
  const int failsafe = (frame_[kFlagsByte] & kFailsafeFlag) ? 1 : 0;

  last_frame_time_ = clock_();
  if (enabled_ && failsafe == 0) {
    signal_present_ = true;
    on_frame_(source_, channels_.data(), channels_.size());
  }
  // The first frame always differs from the -1 seen before it, so it is
  // followed by a frame of zeros and a loss; reporting resumes after the next
  // periodic check.
  if (failsafe != previous_failsafe_) {
    last_frame_time_ = 0;
    enabled_ = false;
    report_zeros_and_lose();
  }
  previous_failsafe_ = failsafe;
}

void SbusDecoder::periodic_check(uint32_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  enabled_ = true;
  if (last_frame_time_ != 0 && now - last_frame_time_ > kSilenceMs) {
    last_frame_time_ = 0;
    enabled_ = false;
    report_zeros_and_lose();
  }
}

// Signal-present, once set, stays set.
void SbusDecoder::report_zeros_and_lose() {
  channels_.fill(0);
  if (!signal_present_) return;
  on_frame_(source_, channels_.data(), channels_.size());
  on_lost_(source_);
}
