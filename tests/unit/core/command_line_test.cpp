/*
 * Checks read_command_line, which decides from argc and argv whether camhub runs, exits with
 * success or exits with a usage error, writing its text through the log. A LogCapture collects the
 * standard output and standard error lines, so each case drains both before the call and compares
 * them after it. The --print-rc-options cases write a settings file in a scratch boot directory
 * and compare the rxdecoder options printed for it.
 */
#include "camhub/core/command_line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/version.h"
#include "tests/support/log_capture.h"
#include "tests/support/scratch_boot.h"

namespace {

// Every log line of this test program is read here, not on the terminal.
LogCapture log_lines;

const std::string kUsage =
    "usage: camhub [--help | --version | --print-rc-options FILE]\n"
    "  the controller of the box; it takes no other arguments\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "  --print-rc-options FILE\n"
    "             show rxdecoder's options for the RC settings of a settings file\n";

// Only an empty argument list runs. --help and --version succeed only when given alone. A short
// flag, an unknown word, two flags together or --print-rc-options without a file each print the
// usage on standard error.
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
      {{"--print-rc-options"}, CommandLine::kExitUsage, "", kUsage},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"camhub"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // argv ends in a null pointer, as main receives it, and argc leaves that pointer out of its
    // count.
    argv.push_back(nullptr);
    log_lines.take_out();
    log_lines.take_err();
    EXPECT_EQ(read_command_line(static_cast<int>(argv.size()) - 1, argv.data()), c.result) << argv.size();
    EXPECT_EQ(log_lines.take_out(), c.out) << argv.size();
    EXPECT_EQ(log_lines.take_err(), c.err) << argv.size();
  }
}

// The file is read by camhub's own loader; the rows of the packaging script's
// test (tests/packaging/rc_options_test.sh) cover the file syntax.
TEST(CommandLine, PrintsRxdecoderOptionsOfASettingsFile) {
  ScratchBoot scratch;
  const std::string path = scratch.paths().read_path;
  struct Case {
    const char* file;
    const char* out;
  };
  // CRLF endings, spaces around the equals sign and a comment after a semicolon are all accepted.
  // With RC input off nothing is printed, not even a newline. A mode rxdecoder does not know, such
  // as PWM in capitals, is left out, leaving only the newline.
  const Case cases[] = {
      {"rc_input_enabled=0\r\nrc_input_mode=pwm\r\nrc2_input_mode=sbus\r\n", ""},
      {"rc_input_enabled=1\r\nrc_input_mode=pwm\r\nrc2_input_mode=sbus\r\nrc_input_exp=1\r\n",
       "--mode1 pwm --mode2 sbus -e\n"},
      {"rc_input_enabled=1\nrc2_input_mode = ppm ; PPM on RC2\n", "--mode2 ppm\n"},
      {"rc_input_enabled=1\nrc_input_mode=PWM\n", "\n"},  // on, but no mode that rxdecoder knows
  };
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.file;
    const char* argv[] = {"camhub", "--print-rc-options", path.c_str(), nullptr};
    log_lines.take_out();
    EXPECT_EQ(read_command_line(3, argv), CommandLine::kExitOk) << c.file;
    EXPECT_EQ(log_lines.take_out(), c.out) << c.file;
  }

  const std::string missing = path + ".missing";
  const char* argv[] = {"camhub", "--print-rc-options", missing.c_str(), nullptr};
  log_lines.take_err();
  // A missing file is a usage error, and the system's error text follows the path on standard
  // error.
  EXPECT_EQ(read_command_line(3, argv), CommandLine::kExitUsage);
  EXPECT_EQ(log_lines.take_err(), missing + ": No such file or directory\n");
}

}  // namespace
