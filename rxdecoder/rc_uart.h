// A serial RC receiver's line on the UART, raw, set up for its protocol:
//   SBus  100000 baud, 8 data bits, even parity, 2 stop bits (inverted: the
//         Pi needs an inverter in front of RXD), read only;
//   CRSF  420000 baud 8N1, not inverted, read and written (the receiver
//         forwards the box's frames to the radio);
//   iBus  115200 baud 8N1, not inverted, read only.
// 100000 and 420000 baud are no standard rates, so the port is set with the
// termios2 requests (TCGETS2/TCSETS2 with BOTHER). A pseudo-terminal takes
// the same requests, which is how tests and the simulator feed it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

struct UartLine {
  unsigned baud;
  bool even_parity;
  bool two_stop_bits;
  bool written;  // opened for writing too
};

inline constexpr UartLine kSbusLine = {100000, true, true, false};
inline constexpr UartLine kCrsfLine = {420000, false, false, true};
inline constexpr UartLine kIbusLine = {115200, false, false, false};

class RcUart {
 public:
  RcUart(std::string path, UartLine line);
  ~RcUart();  // closes the port
  RcUart(const RcUart&) = delete;
  RcUart& operator=(const RcUart&) = delete;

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
  // Writes the bytes without waiting (a line opened for writing); false when
  // they did not all go out.
  bool write(std::span<const uint8_t> bytes) const;

 private:
  const std::string path_;
  const UartLine line_;
  int fd_ = -1;
};
