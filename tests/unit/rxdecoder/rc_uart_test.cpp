/*
 * Tests the UART wrapper against a pseudo-terminal, where the master end plays the receiver. Each
 * test opens the slave through RcUart, then opens the same slave itself and reads its termios2
 * settings with TCGETS2 to check the line setup the UART applied. Bytes written to the master must
 * show up through pending() and read(), and bytes the UART writes must be readable from the
 * master. A last test checks the error message that each failing step of open() logs.
 */
#include "rxdecoder/rc_uart.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/log_capture.h"

namespace {

// A pseudo-terminal: the test writes to the master what a receiver would send
// on the line; the UART opens the slave.
class Pty {
 public:
  // The master is non-blocking so the CRSF case can poll it for the UART's bytes. slave_path_
  // stays empty if any of the three steps fails, and every test asserts it is non-empty before
  // use.
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) slave_path_ = ptsname(master_);
  }
  ~Pty() {
    if (master_ >= 0) close(master_);
  }
  // The test writes the receiver's bytes here and reads back what the UART sends.
  int master() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }

 private:
  int master_ = -1;
  std::string slave_path_;
};

TEST(RcUart, SetsUpTheLineForSbusAndReadsWhatWaits) {
  Pty pty;
  ASSERT_FALSE(pty.slave_path().empty());
  RcUart uart(pty.slave_path(), kSbusLine);
  // open() returns 0 on success and -1 on failure, as the last test checks.
  ASSERT_EQ(uart.open(), 0);

  // Terminal settings belong to the device, not the descriptor, so a second descriptor on the
  // slave sees what the UART set on its own.
  const int slave = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios2 settings{};
  ASSERT_EQ(ioctl(slave, TCGETS2, &settings), 0);
  close(slave);
  // BOTHER in CBAUD means the speed is the plain number held in c_ispeed and c_ospeed, which is
  // how a non-standard rate such as 100000 is given.
  EXPECT_EQ(settings.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
  EXPECT_EQ(settings.c_ispeed, 100000u);
  EXPECT_EQ(settings.c_ospeed, 100000u);
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  // Even parity; a pseudo-terminal has no parity bit and keeps PARENB clear.
  EXPECT_EQ(settings.c_cflag & (PARODD | CSTOPB), static_cast<tcflag_t>(CSTOPB));
  // No line editing, echo or signal characters. With VMIN 1 and VTIME 0 below, a read returns as
  // soon as one byte is there.
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(settings.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  EXPECT_EQ(settings.c_cc[VMIN], 1);
  EXPECT_EQ(settings.c_cc[VTIME], 0);

  // Nothing has been written to the master yet, so no bytes wait.
  EXPECT_EQ(uart.pending(), 0u);
  // Raw: 0x0D and 0x11 (XON) arrive unchanged.
  const uint8_t sent[] = {0x0F, 0x0D, 0x11, 0x00};
  ASSERT_EQ(write(pty.master(), sent, sizeof sent), static_cast<ssize_t>(sizeof sent));
  // Bytes cross from master to slave asynchronously, so the test polls up to 100 times, 1 ms
  // apart, before requiring all four.
  for (int i = 0; i < 100 && uart.pending() < sizeof sent; ++i) usleep(1000);
  ASSERT_EQ(uart.pending(), sizeof sent);
  uint8_t received[8] = {};
  // The buffer holds 8 bytes, so a result of exactly 4 shows read takes only what waits.
  ASSERT_EQ(uart.read(received, sizeof received), static_cast<ssize_t>(sizeof sent));
  EXPECT_EQ(0, std::memcmp(received, sent, sizeof sent));
  // SBus and iBus lines are only read.
  EXPECT_FALSE(uart.write(sent));
}

// CRSF and iBus: 8N1 at their own rates; only CRSF's line is written (the
// frames go through the receiver to the radio).
TEST(RcUart, SetsUpCrsfAndIbusLines) {
  struct Case {
    const char* name;
    UartLine line;
    unsigned baud;
    // Whether write() should accept a frame on this line.
    bool written;
  };
  const Case cases[] = {{"crsf", kCrsfLine, 420000, true}, {"ibus", kIbusLine, 115200, false}};
  for (const Case& c : cases) {
    Pty pty;
    ASSERT_FALSE(pty.slave_path().empty());
    RcUart uart(pty.slave_path(), c.line);
    ASSERT_EQ(uart.open(), 0) << c.name;
    const int slave = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios2 settings{};
    ASSERT_EQ(ioctl(slave, TCGETS2, &settings), 0);
    close(slave);
    EXPECT_EQ(settings.c_ispeed, c.baud) << c.name;
    EXPECT_EQ(settings.c_ospeed, c.baud) << c.name;
    // Parity, odd parity and two stop bits all clear with eight data bits, which is 8N1.
    EXPECT_EQ(settings.c_cflag & (PARENB | PARODD | CSTOPB | CSIZE), static_cast<tcflag_t>(CS8)) << c.name;
    EXPECT_EQ(settings.c_iflag & INPCK, 0u) << c.name;

    const uint8_t frame[] = {0xC8, 0x03, 0x21, 0x00, 0x00};
    EXPECT_EQ(uart.write(frame), c.written) << c.name;
    if (!c.written) continue;
    uint8_t received[8] = {};
    ssize_t got = -1;
    // The non-blocking master returns -1 until data arrives. The loop retries each millisecond, up
    // to 100 times, and stops at the first positive count.
    for (int i = 0; i < 100 && got <= 0; ++i, usleep(1000)) got = read(pty.master(), received, sizeof received);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof frame)) << c.name;
    EXPECT_EQ(0, std::memcmp(received, frame, sizeof frame)) << c.name;
  }
}

TEST(RcUart, SaysWhichStepFailed) {
  struct Case {
    const char* path;
    const char* error;
  };
  const Case cases[] = {
      {"/nonexistent/ttyAMA0", "Error 2 opening /nonexistent/ttyAMA0: No such file or directory\n"},
      {"/dev/null", "Error get UART params\n"},  // not a terminal
  };
  for (const auto& c : cases) {
    // A fresh capture each case, so take_err holds only that case's message.
    LogCapture log;
    RcUart uart(c.path, kSbusLine);
    EXPECT_EQ(uart.open(), -1) << c.path;
    EXPECT_EQ(log.take_err(), c.error);
  }
}

}  // namespace
