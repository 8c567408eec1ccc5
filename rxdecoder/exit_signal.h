// The signals that end rxdecoder. The handler only notes the signal in a pipe
// (all that is safe inside a handler); the main loop waits on that pipe and
// ends the program itself: the "\nexit\n" line, releasing the GPIO and the
// exit status happen outside the handler.
#pragma once

#include <cstdint>

class ExitSignal {
 public:
  // Installs the one handler for SIGTERM, SIGINT, SIGABRT, SIGHUP, SIGQUIT and
  // SIGSEGV (SIGKILL cannot be caught). Returns -1 when the pipe cannot be made.
  int install();
  // Pauses up to the given time; true as soon as a signal has arrived.
  bool wait(uint32_t milliseconds);
};
