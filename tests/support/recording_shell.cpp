/*
 * Records each command line before answering it, and both calls take the exit status from the
 * status map, with 0 for a command that is not in it.
 */
#include "tests/support/recording_shell.h"

namespace {

int status_of(const std::map<std::string, int>& status, const std::string& command) {
  auto found = status.find(command);
  return found == status.end() ? 0 : found->second;
}

}  // namespace

int RecordingShell::run(const std::string& command) {
  commands.push_back(command);
  return status_of(status, command);
}

int RecordingShell::read_lines(const std::string& command, const std::function<void(const std::string&)>& on_line) {
  commands.push_back(command);
  auto found = output.find(command);
  if (found != output.end()) {
    const std::string& text = found->second;
    size_t start = 0;
    // Splits on the newline alone: "a\nb\n" gives "a" and "b" with no empty last line, while
    // "a\n\nb" passes an empty middle line.
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      on_line(text.substr(start, end - start));
      start = end + 1;
    }
  }
  return status_of(status, command);
}
