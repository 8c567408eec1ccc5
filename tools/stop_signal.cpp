/*
 * A single file-scope flag, set by the signal handler, is returned by reference for the tools'
 * loops to poll.
 */
#include "tools/stop_signal.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

}  // namespace

const volatile std::sig_atomic_t& stop_on_signals() {
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return stop_requested;
}
