#include "rxdecoder/sbus_decoder.h"

namespace {

constexpr uint8_t kStartByte = 0x0F;
constexpr uint8_t kEndByte = 0x00;
// Receivers that cycle their end byte send 0x04, 0x14, 0x24, 0x34.
constexpr uint8_t kAlternativeEndNibble = 0x04;
constexpr size_t kFlagsByte = 23;
constexpr size_t kEndByteIndex = 24;
constexpr uint8_t kFailsafeFlag = 0x08;

bool good_end_byte(uint8_t byte) { return byte == kEndByte || (byte & 0x0F) == kAlternativeEndNibble; }

}  // namespace

RcResult SbusDecoder::on_byte(uint8_t byte, uint32_t time_us) {
  // The first byte ever read may be the middle of a frame: it follows no pause.
  const bool after_pause = quiet_ || (any_byte_ && time_us - last_byte_time_ >= kPauseUs);
  last_byte_time_ = time_us;
  any_byte_ = true;
  quiet_ = false;

  RcResult result;
  if (frame_waiting_) {
    // A frame ends where the line pauses or the next frame starts; anything
    // else means the window was shifted (a stray byte before the real frame).
    frame_waiting_ = false;
    if (after_pause || byte == kStartByte) {
      result = take_frame();
      after_frame_ = true;
    }
  }
  // The bytes of one frame come back to back.
  if (after_pause) position_ = 0;
  if (position_ == 0) {
    if (byte == kStartByte && (after_pause || after_frame_)) frame_[position_++] = byte;
    after_frame_ = false;
    return result;
  }
  frame_[position_++] = byte;
  if (position_ == frame_.size()) {
    position_ = 0;
    frame_waiting_ = good_end_byte(frame_[kEndByteIndex]);
  }
  return result;
}

RcResult SbusDecoder::on_quiet(uint32_t time_us) {
  if (any_byte_ && time_us - last_byte_time_ < kPauseUs) return std::nullopt;
  quiet_ = true;
  if (!frame_waiting_) return std::nullopt;
  frame_waiting_ = false;
  return take_frame();
}

void SbusDecoder::reset() {
  position_ = 0;
  after_frame_ = false;
  frame_waiting_ = false;
}

RcResult SbusDecoder::take_frame() {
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
  RcFrame frame;
  // A frame in failsafe carries the receiver's stand-in values, never sticks.
  if (failsafe == 0) frame.values = channels_;
  frame.receiver_lost = failsafe != previous_failsafe_;
  previous_failsafe_ = failsafe;
  if (frame.values.empty() && !frame.receiver_lost) return std::nullopt;
  return frame;
}
