/*
 * Decides from argv whether camhub runs or answers and exits. Only exact argument counts match:
 * "--help" or "--version" alone, or "--print-rc-options" with exactly one file. Anything else
 * prints the usage to standard error and gives kExitUsage.
 */
#include "camhub/core/command_line.h"

#include <optional>
#include <string>
#include <string_view>

#include "camhub/config/config_file.h"

#include "common/log.h"
#include "common/version.h"

namespace {

constexpr const char* kUsage =
    "usage: camhub [--help | --version | --print-rc-options FILE]\n"
    "  the controller of the box; it takes no other arguments\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "  --print-rc-options FILE\n"
    "             show rxdecoder's options for the RC settings of a settings file\n";

// The settings file read by camhub's own loader, so that rxdecoder's start-up
// script reads it exactly as camhub does. Nothing is printed while RC input
// is off.
CommandLine print_rc_options(const char* path) {
  ConfigRecord record;
  // Uses a local status block and default paths, with only the read path replaced, so the load
  // reads the named file.
  StatusBlock status{};
  ConfigPaths paths;
  paths.read_path = path;
  if (load_config(record, status, paths) != 0) {
    log_errno(path);
    return CommandLine::kExitUsage;
  }
  if (const std::optional<std::string> options = rc_decoder_options(record)) log_out("%s\n", options->c_str());
  return CommandLine::kExitOk;
}

}  // namespace

CommandLine read_command_line(int argc, const char* const argv[]) {
  // With no arguments, the controller runs.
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
  if (argc == 3 && argument == "--print-rc-options") return print_rc_options(argv[2]);
  log_err("%s", kUsage);
  return CommandLine::kExitUsage;
}
