// The viewer's way to the simulated transmitter in the demo: a typed line that
// begins with "rc " ("rc pan -1", "rc tilt 0.5", "rc centre") is not a command
// for camhub but a stick command for rcsim, written as one line to the pipe
// that rcsim reads (rcsim --line). A phone's viewer has no such thing; the
// demo has no sticks.
#pragma once

#include <string>
#include <string_view>

class RcPipe {
 public:
  RcPipe() = default;
  ~RcPipe();
  RcPipe(const RcPipe&) = delete;
  RcPipe& operator=(const RcPipe&) = delete;

  // Opens the pipe for writing without waiting for a reader; false after
  // saying why. Without a successful open, "rc " lines are reported as lost.
  bool open(const std::string& path);
  // True when the line was meant for rcsim (and was written, or reported as
  // not written in `outcome`); false for a line that belongs to camhub.
  bool forward(std::string_view typed, std::string& outcome);

 private:
  int fd_ = -1;
};
