// The signals that end rxdecoder, every one with "\nexit\n", the GPIO released
// and exit status 1. TERM, INT, HUP and QUIT only note the signal in a pipe
// (all that is safe inside a handler); the main loop waits on that pipe and
// ends the program itself. A fault (SEGV, BUS, FPE, ILL) or an abort()
// cannot return to the code that raised it: the handler ends the process
// there, with async-signal-safe calls only.
#pragma once

#include <cstdint>

#include "rxdecoder/gpio/gpio.h"

class ExitSignal {
 public:
  // Installs the handlers, in place of the GPIO library's own for these
  // signals (SIGKILL cannot be caught); gpio is released on a fault. Returns
  // -1 when the pipe cannot be made.
  int install(Gpio& gpio);
  // Pauses up to the given time; true as soon as a signal has arrived.
  bool wait(uint32_t milliseconds);
};
