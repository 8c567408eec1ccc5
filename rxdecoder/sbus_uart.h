// The SBus receiver's serial line: 100000 baud, 8 data bits, even parity,
// 2 stop bits, raw. 100000 baud is no standard rate, so the port is set with
// the termios2 requests (TCGETS2/TCSETS2 with BOTHER). A pseudo-terminal takes
// the same requests, which is how tests and the simulator feed it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

class SbusUart {
 public:
  explicit SbusUart(std::string path);
  ~SbusUart();  // closes the port
  SbusUart(const SbusUart&) = delete;
  SbusUart& operator=(const SbusUart&) = delete;

  // Opens the port non-blocking and sets it up. Returns -1 after writing the
  // line that says which step failed.
  int open();
  // Waits up to timeout_ms for bytes: 1 when some wait, 0 when the time ran
  // out, -1 on error (a signal, a closed port).
  int wait_readable(int timeout_ms) const;
  // Bytes waiting to be read (FIONREAD); 0 when none or on error.
  size_t pending() const;
  // Reads up to size bytes without waiting; the count read, or -1.
  ssize_t read(uint8_t* buffer, size_t size) const;

 private:
  const std::string path_;
  int fd_ = -1;
};
