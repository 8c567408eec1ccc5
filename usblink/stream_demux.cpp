#include "usblink/stream_demux.h"

#include <cstring>
#include <new>
#include <utility>

#include "common/little_endian.h"
#include "common/log.h"

namespace {

constexpr size_t kHeaderSize = 8;
constexpr uint8_t kDataType = 0x49;
constexpr uint8_t kVideoType = 0x4A;
// Bytes 6-11 of a unit start packet; its payload is 12 bytes long.
constexpr uint8_t kUnitStartMark[6] = {0x00, 0x00, 0x00, 0x00, 0x01, 0xFF};
constexpr size_t kUnitStartLength = 12;

bool is_sync(const uint8_t* at) {
  return at[0] == 0x55 && at[1] == 0xCC && (at[2] == kDataType || at[2] == kVideoType) && at[3] == 0x57;
}

// The first sync (55 CC 49/4A 57) at positions 0 up to fill - 5, or 0 when
// there is none: the header is then read where the buffer begins.
size_t find_sync(const uint8_t* bytes, size_t fill) {
  if (fill < 5) return 0;
  const uint8_t* const last = bytes + fill - 5;
  for (const uint8_t* at = bytes; at <= last; ++at) {
    at = static_cast<const uint8_t*>(std::memchr(at, 0x55, static_cast<size_t>(last - at) + 1));
    if (at == nullptr) return 0;
    if (is_sync(at)) return static_cast<size_t>(at - bytes);
  }
  return 0;
}

}  // namespace

StreamDemux::StreamDemux(PayloadAction on_data, PayloadAction on_video, ClockAction clock)
    : on_data_(std::move(on_data)), on_video_(std::move(on_video)), clock_(std::move(clock)) {}

int StreamDemux::allocate() {
  receive_buffer_.reset(new (std::nothrow) uint8_t[kReceiveBufferSize]);
  unit_buffer_.reset(new (std::nothrow) uint8_t[kUnitBufferSize]);
  return receive_buffer_ && unit_buffer_ ? 0 : -1;
}

int StreamDemux::take_read(size_t count) {
  receive_fill_ += count;
  if (demultiplex() != 0) return -1;
  if (receive_fill_ > kLongestFill) {
    receive_fill_ = 0;
    log_err("Buffer overflowed\n");
  }
  return 0;
}

int StreamDemux::demultiplex() {
  uint8_t* const buffer = receive_buffer_.get();
  // Consumed packets are skipped by moving start; the rest is moved to the
  // front once, when no complete packet is left.
  size_t start = 0;
  int result = 0;
  for (;;) {
    const uint8_t* const rest = buffer + start;
    const size_t fill = receive_fill_ - start;
    const size_t at = find_sync(rest, fill);
    // A packet is complete only when at least one byte follows it; a header
    // that is not all buffered yet is never read.
    if (at + kHeaderSize >= fill) break;
    const size_t payload_length = get_le16(rest + at + 4);
    const size_t end = at + kHeaderSize + payload_length;
    if (end >= fill) break;
    classify(rest + at, payload_length);
    start += end;
  }
  if (slow_count_ > kLongestSlowCount) {
    log_err("Slow packed count reached, quit\n");
    result = -1;
  }
  receive_fill_ -= start;
  if (start != 0 && receive_fill_ != 0) std::memmove(buffer, buffer + start, receive_fill_);
  return result;
}

void StreamDemux::classify(const uint8_t* packet, size_t payload_length) {
  const uint8_t* const payload = packet + kHeaderSize;
  if (packet[0] != 0x55 || packet[1] != 0xCC || packet[3] != 0x57) {
    log_err("Wrong packet %02X %02X %02X %02X\n", packet[0], packet[1], packet[2], packet[3]);
  } else if (packet[2] == kVideoType) {
    if (payload_length == kUnitStartLength && std::memcmp(packet + 6, kUnitStartMark, sizeof kUnitStartMark) == 0) {
      on_unit_start(packet);
    } else if (packet[6] != 0 || packet[7] != 0) {
      log_err("Strange video packet %02X %02X\n", packet[6], packet[7]);
    } else {
      handle_video_payload(payload, payload_length);
    }
  } else if (packet[2] == kDataType) {
    on_data_(payload, payload_length);
  } else {
    log_err("Unknown packet type %02X\n", packet[2]);
  }
}

void StreamDemux::on_unit_start(const uint8_t* packet) {
  if (unit_length_ != 0 && unit_fill_ != 0 && unit_fill_ != unit_length_) log_err("previous unit corrupted\n");
  // Byte 14 is filler, not part of the length.
  unit_length_ = packet[12] | (packet[13] << 8) | (packet[15] << 16);
  unit_starts_ += 1;
  unit_fill_ = 0;
}

void StreamDemux::handle_video_payload(const uint8_t* payload, size_t length) {
  const auto now = static_cast<int32_t>(clock_());
  if (last_video_ms_ != 0) {
    // Signed difference: the millisecond clock wraps.
    const auto gap = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(last_video_ms_));
    slow_count_ = gap <= kSlowGapMs ? 0 : slow_count_ + 1;
  }
  last_video_ms_ = now;

  if (unit_starts_ <= kDirectUnitStarts) {
    on_video_(payload, length);
    return;
  }
  if (unit_length_ == 0) return;
  if (unit_fill_ + length > kUnitBufferSize) {
    unit_fill_ = 0;
    unit_length_ = 0;
    log_err("unit buffer overflow\n");
    return;
  }
  std::memcpy(unit_buffer_.get() + unit_fill_, payload, length);
  unit_fill_ += length;
  if (unit_fill_ == unit_length_) {
    on_video_(unit_buffer_.get(), unit_fill_);
    unit_fill_ = 0;
    unit_length_ = 0;
  }
}
