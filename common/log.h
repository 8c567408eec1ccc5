// The one way the box's programs write their diagnostic lines. The texts are
// fixed and exact; each goes to the stream that the behaviour names (standard
// output for banners and tables, standard error for everything else). A test
// installs its own sink to read them; a layer's own debug lines are written
// only at or above the debug level that the program sets.
#pragma once

#include <string_view>

enum class LogStream { kOut, kErr };

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Receives one piece of text as the program formatted it, line end included.
  virtual void write(LogStream stream, std::string_view text) = 0;
};

void log_text(LogStream stream, std::string_view text);
void log_out(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_err(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "what: <error text>\n" on standard error, for the errno of the failed call.
void log_errno(const char* what);

// Debug lines go to standard error when level <= the program's debug level
// (0 unless the program sets one).
void set_log_debug_level(int level);
void log_debug(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Sends every log text of the process to sink while it lives, then restores
// the sink it replaced.
class ScopedLogSink {
 public:
  explicit ScopedLogSink(LogSink& sink);
  ~ScopedLogSink();
  ScopedLogSink(const ScopedLogSink&) = delete;
  ScopedLogSink& operator=(const ScopedLogSink&) = delete;

 private:
  LogSink* previous_;
};
