// The split of the camera's USB stream into data and video. The USB read
// thread reads the OUT endpoint into the receive buffer at its fill; each read
// is handed over here, and every complete packet in the buffer is taken out:
// data payloads to the data callback, video payloads to the video callback
// (raw, first as they come, later as whole units).
//
// Stream packet: 0 0x55 | 1 0xCC | 2 type (0x49 data, 0x4A video) | 3 0x57 |
// 4-5 payload length L (little-endian) | 6-7 zero in video packets | 8.. payload.
// A unit start (video, L = 12, bytes 6-11 00 00 00 00 01 FF) announces the
// next unit's length as byte 12 + 256 * byte 13 + 65536 * byte 15.
//
// Nothing here allocates after allocate(): the hot path only moves bytes
// between the two buffers and the callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/periodic_task.h"

using PayloadAction = std::function<void(const uint8_t* bytes, size_t length)>;

class StreamDemux {
 public:
  // One OUT read: the high-speed bulk packet size.
  static constexpr size_t kReadSize = 512;
  // More than this waiting in the receive buffer empties it ("Buffer overflowed").
  static constexpr size_t kLongestFill = 49998;
  // The largest fill that survives the overflow check plus one read.
  static constexpr size_t kReceiveBufferSize = kLongestFill + kReadSize;
  static constexpr size_t kUnitBufferSize = 299999;
  // Video units are assembled from the fourth unit start on; the first video
  // payloads go out as they come.
  static constexpr int kDirectUnitStarts = 3;
  // More consecutive video payloads than this, each over 10 ms after the one
  // before, end the stream at the next incomplete packet.
  static constexpr int kLongestSlowCount = 10;
  static constexpr int32_t kSlowGapMs = 10;

  StreamDemux(PayloadAction on_data, PayloadAction on_video, ClockAction clock = now_ms);

  // Allocates both buffers: 0, or -1 when memory runs out.
  int allocate();

  // Where the next read goes: room for kReadSize bytes at the fill.
  uint8_t* read_space() { return receive_buffer_.get() + receive_fill_; }
  // Takes a read of count bytes (1..kReadSize) into read_space() and splits
  // what is complete. Returns -1 when the stream is too slow to go on, else 0.
  int take_read(size_t count);

  size_t receive_fill() const { return receive_fill_; }

 private:
  int demultiplex();
  void classify(const uint8_t* packet, size_t payload_length);
  void on_unit_start(const uint8_t* packet);
  void handle_video_payload(const uint8_t* payload, size_t length);

  PayloadAction on_data_;
  PayloadAction on_video_;
  ClockAction clock_;

  std::unique_ptr<uint8_t[]> receive_buffer_;
  size_t receive_fill_ = 0;

  int32_t last_video_ms_ = 0;  // 0: no video payload yet
  int slow_count_ = 0;
  uint32_t unit_length_ = 0;  // 0: no unit being assembled
  size_t unit_fill_ = 0;
  std::unique_ptr<uint8_t[]> unit_buffer_;
  int unit_starts_ = 0;
};
