// statusview: shows the shared status block as the other programs of the box
// see it. It only reads: the block is opened read-only and never created.
//
//   statusview [--name /hud_mem] [--once]
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/clock.h"
#include "common/status_block.h"
#include "tools/status_report.h"
#include "tools/stop_signal.h"

namespace {

constexpr uint32_t kRefreshMs = 500;

// Null, after saying why, when the object is missing, unreadable or too small
// to be a status block (reading past its end would fault).
const StatusBlock* map_read_only(const char* name) {
  const int fd = shm_open(name, O_RDONLY, 0);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) < 0) {
    std::fprintf(stderr, "statusview: cannot open %s: %s\n", name, std::strerror(errno));
    if (fd >= 0) close(fd);
    return nullptr;
  }
  if (info.st_size < static_cast<off_t>(sizeof(StatusBlock))) {
    std::fprintf(stderr, "statusview: %s holds %lld bytes, not the %zu of a status block\n", name,
                 static_cast<long long>(info.st_size), sizeof(StatusBlock));
    close(fd);
    return nullptr;
  }
  void* mapping = mmap(nullptr, sizeof(StatusBlock), PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (mapping != MAP_FAILED) return static_cast<const StatusBlock*>(mapping);
  std::fprintf(stderr, "statusview: cannot map %s: %s\n", name, std::strerror(errno));
  return nullptr;
}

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
  const StatusBlock* shared = map_read_only(name.c_str());
  if (shared == nullptr) return 1;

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
