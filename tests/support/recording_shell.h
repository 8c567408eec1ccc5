// A Shell that runs nothing: it records every command line in order and answers
// read_lines with canned output.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/shell.h"

class RecordingShell : public Shell {
 public:
  int run(const std::string& command) override;
  int read_lines(const std::string& command, const std::function<void(const std::string&)>& on_line) override;

  std::vector<std::string> commands;             // every command line, in order
  std::map<std::string, std::string> output;     // read_lines output by exact command line
  std::map<std::string, int> status;             // exit status by exact command line; 0 otherwise
};
