#include "rxdecoder/exit_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace {

// The write end of the pipe and the GPIO to release: what the handlers touch.
volatile std::sig_atomic_t signal_pipe_write = -1;
int signal_pipe_read = -1;
Gpio* gpio_to_release = nullptr;

void note_signal(int) {
  const int saved_errno = errno;
  const char byte = 1;
  if (write(signal_pipe_write, &byte, 1) < 0) {
    // The pipe is full: a signal is already waiting to be seen.
  }
  errno = saved_errno;
}

// The handler is reset on entry, so a fault inside it ends the process by
// the signal instead of looping.
void end_on_fault(int) {
  static const char kExitLine[] = "\nexit\n";
  if (write(STDERR_FILENO, kExitLine, sizeof kExitLine - 1) < 0) {
    // Nothing more can be done about it here.
  }
  if (gpio_to_release != nullptr) gpio_to_release->release_at_fatal_signal();
  _exit(1);
}

}  // namespace

int ExitSignal::install(Gpio& gpio) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  signal_pipe_read = ends[0];
  signal_pipe_write = ends[1];
  gpio_to_release = &gpio;
  struct sigaction action {};
  action.sa_handler = note_signal;
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(signal_number, &action, nullptr);
  action.sa_handler = end_on_fault;
  action.sa_flags = SA_RESETHAND;
  for (int signal_number : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) sigaction(signal_number, &action, nullptr);
  return 0;
}

bool ExitSignal::wait(uint32_t milliseconds) {
  pollfd wait{signal_pipe_read, POLLIN, 0};
  if (poll(&wait, 1, static_cast<int>(milliseconds)) <= 0) return false;
  char byte = 0;
  return read(signal_pipe_read, &byte, 1) == 1;
}
