/*
 * Keeps a ring of length-prefixed packets in one buffer. push, on the USB read thread, copies each
 * payload behind a 4-byte length at tail_ or drops it; write_packets, on the writer thread, writes
 * the packet at head_ and only afterwards frees its room. Both sides share the indices and
 * counters under mutex_, and queued_ wakes the writer. A failed write marks the output closed, so
 * later pushes return at once, and on_closed_ is called once.
 */
#include "usblink/video_output.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "common/log.h"

VideoOutput::VideoOutput(WriteAction write, std::function<void()> on_closed, ClockAction clock, size_t capacity)
    : write_(std::move(write)),
      on_closed_(std::move(on_closed)),
      clock_(std::move(clock)),
      capacity_(capacity) {}

VideoOutput::~VideoOutput() { stop(); }

int VideoOutput::start() {
  buffer_.reset(new (std::nothrow) uint8_t[capacity_]);
  if (buffer_ == nullptr) return -1;
  return writer_.start([this] { write_packets(); },
                       [this] {
                         queued_.notify_all();
                         // A write to a consumer that does not read blocks.
                         writer_.interrupt();
                       });
}

void VideoOutput::stop() { writer_.stop(); }

void VideoOutput::push(const uint8_t* bytes, size_t length) {
  const size_t need = kHeader + length;
  uint32_t report = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || buffer_ == nullptr) return;
    // An empty queue starts again at 0, which keeps the free room in one piece.
    if (packets_ == 0) {
      head_ = tail_ = 0;
      wrapped_ = false;
    }
    size_t at = capacity_;  // capacity_: no room
    if (!wrapped_) {
      if (capacity_ - tail_ >= need) {
        at = tail_;
      } else if (head_ >= need) {
        wrap_ = tail_;
        wrapped_ = true;
        at = 0;
      }
    } else if (head_ - tail_ >= need) {
      at = tail_;
    }
    if (at == capacity_) {
      ++dropped_;
      report = take_drop_report(clock_());
    } else {
      const auto stored = static_cast<uint32_t>(length);
      std::memcpy(buffer_.get() + at, &stored, kHeader);
      std::memcpy(buffer_.get() + at + kHeader, bytes, length);
      tail_ = at + need;
      ++packets_;
    }
  }
  if (report != 0) log_err("Video output too slow, %u packets dropped\n", report);
  queued_.notify_one();
}

uint32_t VideoOutput::take_drop_report(uint32_t now) {
  // reported_ lets the first drops be logged at once; after that, the count waits until
  // kDropReportMs have passed and keeps growing meanwhile.
  if (dropped_ == 0 || (reported_ && elapsed_ms(last_report_ms_, now) < kDropReportMs)) return 0;
  const uint32_t count = dropped_;
  dropped_ = 0;
  last_report_ms_ = now;
  reported_ = true;
  return count;
}

void VideoOutput::write_packets() {
  for (;;) {
    const uint8_t* packet;
    uint32_t length;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [this] { return packets_ != 0 || writer_.stopping(); });
      if (writer_.stopping()) return;
      if (wrapped_ && head_ == wrap_) {
        head_ = 0;
        wrapped_ = false;
      }
      std::memcpy(&length, buffer_.get() + head_, kHeader);
      packet = buffer_.get() + head_ + kHeader;
    }
    // The pushes fill only the room outside the packets queued, so this one
    // is read without the lock.
    const bool written = write_whole(packet, length);
    uint32_t report;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The room is freed only after the write, so a push never overwrites the packet being
      // written.
      head_ += kHeader + length;
      --packets_;
      if (!written) closed_ = true;
      report = take_drop_report(clock_());
    }
    if (report != 0) log_err("Video output too slow, %u packets dropped\n", report);
    if (!written) {
      if (writer_.stopping()) return;
      log_err("Video output closed\n");
      on_closed_();
      return;
    }
  }
}

bool VideoOutput::write_whole(const uint8_t* bytes, size_t length) {
  while (length > 0) {
    const ssize_t written = write_(bytes, length);
    // A write cut by a signal is retried unless the writer is stopping; a return of 0 counts as a
    // closed output.
    if (written < 0 && errno == EINTR && !writer_.stopping()) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}
