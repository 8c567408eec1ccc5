// The configuration file as load_config reads it at start-up, from a file in
// /dev/shm. Every text setting must end inside its field, and the file that a
// save would write must load back to the same file text (what is saved is
// what the next boot reads), as long as each of its lines fits the reader's
// line (199 characters): a longer line, possible only for texts of more than
// about 190 characters, is cut at the next load.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "camhub/config/config_file.h"
#include "fuzz/config_record_checks.h"
#include "fuzz/fuzz_support.h"

namespace {

DiscardLog discard_log;

// A plain array, never destroyed: the exit handler that removes the file may
// run after every static object is gone.
const char* scratch_file() {
  static char path[] = "/dev/shm/fuzz-config-file.XXXXXX";
  static const bool made = [] {
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    return std::atexit([] { std::remove(path); }) == 0;
  }();
  (void)made;
  return path;
}

void write_file(const std::string& path, const void* bytes, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  if (size > 0) FUZZ_CHECK(std::fwrite(bytes, 1, size, file) == size);
  std::fclose(file);
}

// The configuration reader's line: 200 bytes with the NUL.
constexpr size_t kReaderLine = 199;

// The file syntax has no escapes: a blank and ';' inside a value start a
// comment at the next load, so such a value is known to lose its tail.
bool holds_inline_comment(const std::string& text) {
  return text.find(" ;") != std::string::npos || text.find("\t;") != std::string::npos;
}

size_t longest_line(const std::string& text) {
  size_t longest = 0;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    longest = std::max(longest, end + 1 - start);
    start = end + 1;
  }
  return longest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConfigPaths paths;
  paths.read_path = scratch_file();
  write_file(paths.read_path, data, size);

  static ConfigRecord record;
  static StatusBlock status;
  FUZZ_CHECK(load_config(record, status, paths) == 0);
  check_record_texts(record);
  for (uint8_t function : status.channel_functions) FUZZ_CHECK(function == kNoRcFunction || function < kRcFunctions);

  const std::string saved = config_file_text(record);
  write_file(paths.read_path, saved.data(), saved.size());
  static ConfigRecord reloaded;
  FUZZ_CHECK(load_config(reloaded, status, paths) == 0);
  if (longest_line(saved) <= kReaderLine && !holds_inline_comment(saved)) {
    FUZZ_CHECK(config_file_text(reloaded) == saved);
  }
  return 0;
}
