// Collects every log text of the process while it lives, by stream, for tests
// that check exact diagnostic lines.
#pragma once

#include <mutex>
#include <string>

#include "common/log.h"

class LogCapture : public LogSink {
 public:
  LogCapture() : installed_(*this) {}

  void write(LogStream stream, std::string_view text) override;

  // The text on standard error since the last take, kept.
  std::string err() const;
  // The text on that stream since the last take, which forgets it.
  std::string take_out();
  std::string take_err();

 private:
  mutable std::mutex mutex_;
  std::string out_;
  std::string err_;
  ScopedLogSink installed_;
};
