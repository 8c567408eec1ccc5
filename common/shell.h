// The one way camhub and its tools run shell commands. Production goes through
// /bin/sh; tests hand in a recording fake.
#pragma once

#include <functional>
#include <string>

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs the command and returns its exit status (-1 when it could not be run).
  virtual int run(const std::string& command) = 0;
  // Runs the command and hands each line of its standard output, without the
  // line end, to on_line. Returns the exit status (-1 when it could not be run).
  virtual int read_lines(const std::string& command, const std::function<void(const std::string&)>& on_line) = 0;
};

// system() and popen() through /bin/sh.
class SystemShell : public Shell {
 public:
  int run(const std::string& command) override;
  int read_lines(const std::string& command, const std::function<void(const std::string&)>& on_line) override;
};
