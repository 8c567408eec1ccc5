// How the tools end: SIGINT (Ctrl-C) or SIGTERM sets a flag that their loops
// watch, so each can say goodbye or stop its run cleanly.
#pragma once

#include <csignal>

// Installs the handlers (without SA_RESTART, so a waiting poll or sleep returns
// at once) and returns the flag, which becomes non-zero on the first signal.
const volatile std::sig_atomic_t& stop_on_signals();
