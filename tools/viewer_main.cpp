// viewer: a stand-in for the viewer application on a phone. It registers with
// camhub on the client port, keeps itself registered, shows what camhub sends
// and sends the commands the user types.
//
//   viewer --line [--host 127.0.0.1] [--port 4242] [--send COMMAND]...
//          [--count N] [--seconds S] [--sequence] [--only-data] [--rc-pipe PIPE]
//   viewer [--host ...] [--port ...] [--rc-pipe PIPE] [--status-block]   (full-screen dashboard)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "protocol/ports.h"
#include "wire/client_wire.h"
#include "tools/dashboard.h"
#include "tools/line_viewer.h"
#include "tools/stop_signal.h"
#include "tools/viewer_link.h"

namespace {

void usage() {
  std::fputs(
      "usage: viewer [--line] [--host ADDRESS] [--port PORT] [--send COMMAND]...\n"
      "              [--count N] [--seconds S] [--sequence] [--only-data] [--rc-pipe P] [--status-block]\n"
      "  --line        print each message as one line instead of the dashboard\n"
      "  --send CMD    send a command after registering (JSON, or words such as 'iso 400');\n"
      "                commands go out 300 ms apart, as camhub takes one at a time\n"
      "  --count N     end after N received messages (line mode)\n"
      "  --seconds S   end after S seconds\n"
      "  --sequence    prefix each line with the frame's sequence number\n"
      "  --only-data   register as a data-only client\n"
      "  --rc-pipe P   typed lines 'rc <stick command>' go to the pipe P that rcsim reads\n"
      "  --status-block  dashboard: show the RC status line of this machine's status block\n",
      stderr);
}

// Accepts only a whole decimal string with nothing after it and a value of at most 0xFFFFFF
// (16777215), so an empty string, "12x" or 20000000 all fail and leave value untouched.
bool parse_count(const char* text, uint32_t& value) {
  char* end = nullptr;
  const unsigned long parsed = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || parsed > 0xFFFFFFu) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool line_mode = false;
  bool only_data = false;
  std::string host = "127.0.0.1";
  // Held as 32 bits so that parse_count can write it; kClientPort stays when --port is absent.
  uint32_t port = kClientPort;
  ViewerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Options that take a value need a following argument; one given last without its value falls
    // through to usage and status 2.
    const bool has_value = i + 1 < argc;
    if (arg == "--line") {
      line_mode = true;
    } else if (arg == "--sequence") {
      options.show_sequence = true;
    } else if (arg == "--only-data") {
      only_data = true;
    } else if (arg == "--host" && has_value) {
      host = argv[++i];
    } else if (arg == "--port" && has_value && parse_count(argv[i + 1], port) && port <= 0xFFFF) {
      ++i;
    } else if (arg == "--rc-pipe" && has_value) {
      options.rc_pipe = argv[++i];
    } else if (arg == "--status-block") {
      options.status_block = true;
    } else if (arg == "--send" && has_value) {
      options.commands.emplace_back(argv[++i]);
    } else if (arg == "--count" && has_value && parse_count(argv[i + 1], options.max_messages)) {
      ++i;
    } else if (arg == "--seconds" && has_value && parse_count(argv[i + 1], options.max_seconds)) {
      ++i;
    } else {
      // Any unknown option, or a known one with a missing or bad value, prints usage and exits
      // with status 2 before a socket is opened.
      usage();
      return 2;
    }
  }

  // stop_requested refers to the flag that stop_on_signals returns; whichever viewer runs below is
  // handed it.
  const volatile std::sig_atomic_t& stop_requested = stop_on_signals();

  ViewerLink link;
  // The cast cannot cut the port, since the parser refused anything above 0xFFFF; a host that is
  // not a dotted IPv4 address, or a socket failure, ends with status 1.
  if (link.open(host.c_str(), static_cast<uint16_t>(port), only_data) < 0) {
    std::fprintf(stderr, "viewer: cannot reach %s:%u\n", host.c_str(), port);
    return 1;
  }
  // --line picks the line viewer, otherwise the dashboard runs with the same link, options and
  // stop flag; the chosen viewer's result is the exit status.
  if (line_mode) return run_line_viewer(link, options, stop_requested);
  return run_dashboard(link, options, stop_requested);
}
