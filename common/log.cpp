/*
 * Formats printf-style lines and passes each finished text to one process-wide sink, stdout or
 * stderr by default. The sink pointer and debug level are atomics, read on every call, so threads
 * may log while a ScopedLogSink swaps the sink.
 */
#include "common/log.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

class StdioSink : public LogSink {
 public:
  void write(LogStream stream, std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stream == LogStream::kOut ? stdout : stderr);
  }
};

StdioSink stdio_sink;
std::atomic<LogSink*> current_sink{&stdio_sink};
std::atomic<int> debug_level{0};

void log_formatted(LogStream stream, const char* format, va_list arguments) {
  // Most lines fit the stack buffer; a longer one (a table row with a long
  // name) is formatted again at its full length.
  char line[512];
  va_list copy;
  // The first vsnprintf uses up arguments, so this copy serves the second pass for an overlong
  // line.
  va_copy(copy, arguments);
  int length = std::vsnprintf(line, sizeof line, format, arguments);
  if (length < 0) {
    va_end(copy);
    return;
  }
  // length excludes the NUL: 511 characters fit the 512-byte buffer, 512 take the long path.
  if (static_cast<size_t>(length) < sizeof line) {
    log_text(stream, {line, static_cast<size_t>(length)});
  } else {
    std::string long_line(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(long_line.data(), long_line.size(), format, copy);
    // Removes the byte that only held vsnprintf's terminating NUL.
    long_line.pop_back();
    log_text(stream, long_line);
  }
  va_end(copy);
}

}  // namespace

void log_text(LogStream stream, std::string_view text) { current_sink.load()->write(stream, text); }

void log_out(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  log_formatted(LogStream::kOut, format, arguments);
  va_end(arguments);
}

void log_err(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  log_formatted(LogStream::kErr, format, arguments);
  va_end(arguments);
}

void log_errno(const char* what) {
  // Saved before formatting, which may change errno.
  const int error = errno;
  log_err("%s: %s\n", what, std::strerror(error));
}

void set_log_debug_level(int level) { debug_level.store(level); }

void log_debug(int level, const char* format, ...) {
  if (level > debug_level.load()) return;
  va_list arguments;
  va_start(arguments, format);
  log_formatted(LogStream::kErr, format, arguments);
  va_end(arguments);
}

// Nested scopes restore properly only when they end in reverse order of creation.
ScopedLogSink::ScopedLogSink(LogSink& sink) : previous_(current_sink.exchange(&sink)) {}

ScopedLogSink::~ScopedLogSink() { current_sink.store(previous_); }
