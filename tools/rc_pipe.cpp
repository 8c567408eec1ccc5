/*
 * Forwards typed lines that begin with "rc " to a named pipe, one newline-ended line each, and
 * reports in words whether the write went through. open sets the descriptor, forward uses it, and
 * the destructor closes it. If open did not succeed, forward still claims "rc " lines, but it only
 * reports that they had nowhere to go.
 */
#include "tools/rc_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::string_view kPrefix = "rc ";

}  // namespace

RcPipe::~RcPipe() {
  if (fd_ >= 0) ::close(fd_);
}

bool RcPipe::open(const std::string& path) {
  // Read-write, so that the open neither waits for rcsim nor fails before it runs.
  fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd_ >= 0) return true;
  std::fprintf(stderr, "viewer: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

bool RcPipe::forward(std::string_view typed, std::string& outcome) {
  if (!typed.starts_with(kPrefix)) return false;
  const std::string line = std::string(typed.substr(kPrefix.size())) + "\n";
  if (fd_ < 0) {
    outcome = "no RC simulator to send \"" + line.substr(0, line.size() - 1) + "\" to";
  } else if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    outcome = std::string("RC simulator not taking commands: ") + std::strerror(errno);
  } else {
    outcome = "sent to the RC simulator: " + line.substr(0, line.size() - 1);
  }
  return true;
}
