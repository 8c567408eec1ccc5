// camhub's command line. The controller takes no arguments; "--help",
// "--version" and "--print-rc-options FILE" answer and end the program, so
// that trying them on the box never starts a second controller beside the
// running one.
#pragma once

// What main does after reading the command line.
enum class CommandLine { kRun, kExitOk, kExitUsage };

// Prints the usage (standard output for --help, standard error for anything
// else it does not take), "camhub <version>" (--version) or rxdecoder's
// options for a settings file (--print-rc-options; a file that cannot be read
// is a usage error).
CommandLine read_command_line(int argc, const char* const argv[]);
