/*
 * Stores log text per stream, under a mutex so that many threads can write. Each take_ function
 * swaps its buffer out and leaves it empty, while err() returns a copy and keeps the text.
 */
#include "tests/support/log_capture.h"

void LogCapture::write(LogStream stream, std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  (stream == LogStream::kOut ? out_ : err_).append(text);
}

std::string LogCapture::take_out() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string taken;
  taken.swap(out_);
  return taken;
}

std::string LogCapture::take_err() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string taken;
  taken.swap(err_);
  return taken;
}

std::string LogCapture::err() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return err_;
}
