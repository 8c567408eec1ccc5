// The viewer's line mode: every message from camhub as one decoded line on
// standard output, commands read line by line from standard input.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/viewer_link.h"

// What both viewer modes take from the command line.
struct ViewerOptions {
  std::vector<std::string> commands;  // sent once camhub's first message has arrived
  uint32_t max_messages = 0;          // line mode: end after this many messages (0 = no limit)
  uint32_t max_seconds = 0;           // end after this many seconds (0 = no limit)
  bool show_sequence = false;         // prefix each line with "#<sequence> "
  std::string rc_pipe;                // where typed "rc ..." lines go (rcsim's input); empty: nowhere
  bool status_block = false;          // dashboard: also show the RC status line of the local status block
};

// Runs until stop becomes non-zero or a limit is reached, then sends goodbye.
// Returns the process exit status.
int run_line_viewer(ViewerLink& link, const ViewerOptions& options, const volatile std::sig_atomic_t& stop);
