// The video on standard output, written by a thread of its own through a
// bounded queue, so that a consumer that pauses never holds back the USB read
// thread (and with it the telemetry, the commands and the watchdog).
//
// Each payload the demultiplexer hands over (a direct payload or a whole
// unit) is one packet: queued whole and written with one write, or, when the
// queue has no room for it, dropped whole and counted; the count is logged at
// most once a second. When the output is closed (the consumer died; with
// SIGPIPE ignored, as under the service manager, a write fails with EPIPE),
// the loss is logged once and on_closed asks the program to end.
//
// The queue is one buffer allocated at start(): pushing and writing allocate
// nothing.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "common/clock.h"
#include "common/periodic_task.h"
#include "common/reader_thread.h"

class VideoOutput {
 public:
  // About a second of the camera's video at its highest rate, and more than
  // ten of the largest units.
  static constexpr size_t kQueueBytes = 4 * 1024 * 1024;
  static constexpr uint32_t kDropReportMs = 1000;

  // One write of the output, as write(2) returns it.
  using WriteAction = std::function<ssize_t(const uint8_t* bytes, size_t length)>;

  VideoOutput(WriteAction write, std::function<void()> on_closed, ClockAction clock = now_ms,
              size_t capacity = kQueueBytes);
  ~VideoOutput();
  VideoOutput(const VideoOutput&) = delete;
  VideoOutput& operator=(const VideoOutput&) = delete;

  // Allocates the queue and starts the writer: 0, or -1.
  int start();
  // Ends the writer, its write under way included; what is queued is dropped.
  void stop();
  // Queues one packet, or drops it whole.
  void push(const uint8_t* bytes, size_t length);

 private:
  static constexpr size_t kHeader = sizeof(uint32_t);

  void write_packets();
  bool write_whole(const uint8_t* bytes, size_t length);
  // The drop count to log now, or 0; with mutex_ held.
  uint32_t take_drop_report(uint32_t now);

  WriteAction write_;
  std::function<void()> on_closed_;
  ClockAction clock_;
  const size_t capacity_;

  std::mutex mutex_;
  std::condition_variable queued_;
  std::unique_ptr<uint8_t[]> buffer_;
  // Packets lie whole from head_ on, up to tail_; when the end of the buffer
  // had no room, the next one went to 0 (wrapped_), and the packets before
  // wrap_ are written first.
  size_t head_ = 0;
  size_t tail_ = 0;
  size_t wrap_ = 0;
  bool wrapped_ = false;
  size_t packets_ = 0;
  bool closed_ = false;
  uint32_t dropped_ = 0;
  uint32_t last_report_ms_ = 0;
  bool reported_ = false;

  ReaderThread writer_;
};
