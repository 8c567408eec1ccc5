// statusview: shows the shared status block as the other programs of the box
// see it. It only reads: the block is opened read-only and never created.
//
//   statusview [--name /hud_mem] [--once]
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/clock.h"
#include "common/status_block.h"
#include "tools/status_block_view.h"
#include "tools/status_report.h"
#include "tools/stop_signal.h"

namespace {

constexpr uint32_t kRefreshMs = 500;

}  // namespace

int main(int argc, char** argv) {
  std::string name = kStatusBlockName;
  bool once = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--once") {
      once = true;
    } else if (arg == "--name" && i + 1 < argc) {
      name = argv[++i];
    } else {
      std::fputs("usage: statusview [--name NAME] [--once]\n", stderr);
      return 2;
    }
  }
  std::string why;
  const StatusBlock* shared = map_status_block_read_only(name.c_str(), why);
  if (shared == nullptr) {
    std::fprintf(stderr, "statusview: %s\n", why.c_str());
    return 1;
  }

  const volatile std::sig_atomic_t& stop_requested = stop_on_signals();

  // Writers change fields while we read; a copy taken at once keeps one
  // screen consistent with itself.
  StatusBlock snapshot;
  do {
    std::memcpy(&snapshot, shared, sizeof snapshot);
    const std::string text = format_status_block(snapshot, now_ms());
    if (!once) std::fputs("\033[H\033[2J", stdout);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    if (!once) sleep_ms(kRefreshMs);
  } while (!once && !stop_requested);
  return 0;
}
