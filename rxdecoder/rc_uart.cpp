/*
 * Opens a serial port, puts it into raw mode at the line's own baud rate through the termios2
 * requests, and wraps waiting, counting, reading and writing on its descriptor. open() has to
 * succeed before the other calls mean anything. The descriptor belongs to the object, and the
 * destructor closes it.
 */
#include "rxdecoder/rc_uart.h"

// termios2 lives in the kernel's header; <termios.h> would clash with it.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/log.h"

namespace {

// Input translation, output processing, echo, line editing and signal keys are all turned off, so
// bytes arrive as sent. CBAUD is cleared and BOTHER set, so c_ispeed and c_ospeed carry the
// literal rate, such as 100000 for SBus. With even parity, INPCK checks parity and IGNPAR drops
// bytes that fail it. VMIN 1 with VTIME 0 lets a read return once one byte is there.
void make_settings(termios2& settings, const UartLine& line) {
  settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  settings.c_iflag &= ~static_cast<tcflag_t>(IGNPAR | INPCK);
  if (line.even_parity) settings.c_iflag |= IGNPAR | INPCK;
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CSIZE | PARODD | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= BOTHER | CLOCAL | CREAD | CS8;
  if (line.even_parity) settings.c_cflag |= PARENB;
  if (line.two_stop_bits) settings.c_cflag |= CSTOPB;
  settings.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
  settings.c_cc[VTIME] = 0;
  settings.c_cc[VMIN] = 1;
  settings.c_ispeed = line.baud;
  settings.c_ospeed = line.baud;
}

}  // namespace

RcUart::RcUart(std::string path, UartLine line) : path_(std::move(path)), line_(line) {}

RcUart::~RcUart() {
  if (fd_ >= 0) close(fd_);
}

int RcUart::open() {
  // O_NOCTTY keeps the port from becoming a controlling terminal, and O_NONBLOCK makes reads
  // return at once. Only a written line (CRSF) opens read-write.
  fd_ = ::open(path_.c_str(), (line_.written ? O_RDWR : O_RDONLY) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    log_err("Error %d opening %s: %s\n", error, path_.c_str(), std::strerror(error));
    return -1;
  }
  termios2 settings{};
  // Fields that make_settings leaves alone keep the port's current values.
  if (ioctl(fd_, TCGETS2, &settings) != 0) {
    log_err("Error get UART params\n");
    return -1;
  }
  make_settings(settings, line_);
  if (ioctl(fd_, TCSETS2, &settings) != 0) {
    log_err("Error set UART params\n");
    return -1;
  }
  return 0;
}

int RcUart::wait_readable(int timeout_ms) const {
  pollfd wait{fd_, POLLIN, 0};
  const int ready = poll(&wait, 1, timeout_ms);
  if (ready <= 0) return ready;
  // poll can report an error or hang-up without POLLIN; that case returns -1.
  return (wait.revents & POLLIN) ? 1 : -1;
}

size_t RcUart::pending() const {
  int count = 0;
  if (fd_ < 0 || ioctl(fd_, FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<size_t>(count);
}

ssize_t RcUart::read(uint8_t* buffer, size_t size) const { return ::read(fd_, buffer, size); }

bool RcUart::write(std::span<const uint8_t> bytes) const {
  // A partial write counts as failure.
  return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}
