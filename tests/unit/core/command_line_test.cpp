#include "camhub/core/command_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/version.h"
#include "tests/support/log_capture.h"

namespace {

// Every log line of this test program is read here, not on the terminal.
LogCapture log_lines;

const std::string kUsage =
    "usage: camhub [--help | --version]\n"
    "  the controller of the box; it takes no other arguments\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

TEST(CommandLine, OnlyHelpAndVersionAreTaken) {
  struct Case {
    std::vector<const char*> arguments;
    CommandLine result;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{}, CommandLine::kRun, "", ""},
      {{"--help"}, CommandLine::kExitOk, kUsage, ""},
      {{"--version"}, CommandLine::kExitOk, std::string("camhub ") + kVersionText + "\n", ""},
      {{"-h"}, CommandLine::kExitUsage, "", kUsage},
      {{"start"}, CommandLine::kExitUsage, "", kUsage},
      {{"--help", "--version"}, CommandLine::kExitUsage, "", kUsage},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"camhub"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    argv.push_back(nullptr);
    log_lines.take_out();
    log_lines.take_err();
    EXPECT_EQ(read_command_line(static_cast<int>(argv.size()) - 1, argv.data()), c.result) << argv.size();
    EXPECT_EQ(log_lines.take_out(), c.out) << argv.size();
    EXPECT_EQ(log_lines.take_err(), c.err) << argv.size();
  }
}

}  // namespace
