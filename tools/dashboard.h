// The viewer's full-screen dashboard on the terminal (ncurses): camhub's state
// as it arrives, a command line, and the arrow keys moving the gimbal.
#pragma once

#include <csignal>

#include "tools/line_viewer.h"
#include "tools/viewer_link.h"

// Runs until q (on an empty command line), Ctrl-C or SIGTERM, or the seconds
// limit in the options, then sends goodbye. Returns the exit status.
int run_dashboard(ViewerLink& link, const ViewerOptions& options, const volatile std::sig_atomic_t& stop);
