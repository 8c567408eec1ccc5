#include "camhub/core/command_line.h"

#include <string_view>

#include "common/log.h"
#include "common/version.h"

namespace {

constexpr const char* kUsage =
    "usage: camhub [--help | --version]\n"
    "  the controller of the box; it takes no other arguments\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

CommandLine read_command_line(int argc, const char* const argv[]) {
  if (argc <= 1) return CommandLine::kRun;
  const std::string_view argument = argv[1];
  if (argc == 2 && argument == "--help") {
    log_out("%s", kUsage);
    return CommandLine::kExitOk;
  }
  if (argc == 2 && argument == "--version") {
    log_out("camhub %s\n", kVersionText);
    return CommandLine::kExitOk;
  }
  log_err("%s", kUsage);
  return CommandLine::kExitUsage;
}
