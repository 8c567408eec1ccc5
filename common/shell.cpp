/*
 * Runs commands through system() and popen(), turning wait statuses into exit codes.
 */
#include "common/shell.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace {

int exit_status(int wait_status) {
  if (wait_status == -1) return -1;
  // A command ended by a signal reports -1 like one that could not be run.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

}  // namespace

int SystemShell::run(const std::string& command) { return exit_status(std::system(command.c_str())); }

int SystemShell::read_lines(const std::string& command, const std::function<void(const std::string&)>& on_line) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string line;
  int c;
  while ((c = std::fgetc(pipe)) != EOF) {
    if (c == '\n') {
      on_line(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  // A last line without a line end is still delivered.
  if (!line.empty()) on_line(line);
  return exit_status(pclose(pipe));
}
