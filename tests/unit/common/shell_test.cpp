#include "common/shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The box's decisions rest on these two answers: the access-point check reads
// pidof's exit status, and the Wi-Fi scan reads every line, the last one
// whether or not it ends in a newline.
TEST(SystemShell, ReportsExitStatusesAndEveryOutputLine) {
  struct Case {
    const char* command;
    int status;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"printf 'one\\ntwo\\n'", 0, {"one", "two"}},
      {"printf 'one\\ntwo'", 0, {"one", "two"}},
      {"printf '\\n'; exit 1", 1, {""}},
      {"exit 3", 3, {}},
      {"kill -9 $$", -1, {}},
  };
  SystemShell shell;
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    EXPECT_EQ(shell.read_lines(c.command, [&](const std::string& line) { lines.push_back(line); }), c.status)
        << c.command;
    EXPECT_EQ(lines, c.lines) << c.command;
    EXPECT_EQ(shell.run(std::string(c.command) + " > /dev/null"), c.status) << c.command;
  }
}

}  // namespace
