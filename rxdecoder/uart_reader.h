// The reading thread of a serial receiver (SBus, CRSF, iBus): waits on the
// UART and hands the bytes to the input as they arrive, each read stamped
// with its time in µs, and tells the input when the line has gone quiet
// (SBus frames are told apart by the pauses between them, so the reader
// waits on the line rather than looking at it now and then). Where the box
// talks back (CRSF), the same thread writes what the sender has due between
// reads, so no second thread touches the line.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/periodic_task.h"
#include "rxdecoder/rc_input.h"
#include "rxdecoder/rc_uart.h"

class UartReader {
 public:
  // The bytes due to the receiver at now (ms), empty when none; valid until
  // the next call.
  using Sender = std::function<std::span<const uint8_t>(uint32_t now)>;

  // pause_us: no byte for this long ends a frame (0: the protocol has no
  // pauses to report).
  UartReader(std::string uart_path, UartLine line, RcInput& input, uint32_t pause_us, Sender sender = {});

  // Opens and sets up the UART and starts the thread; -1 (after "Error
  // opening UART") when the UART cannot be used.
  int start();
  // Ends the thread; the UART closes with the reader.
  void stop();

 private:
  void wait_and_read();
  void send_due();

  RcUart uart_;
  RcInput& input_;
  const int pause_wait_ms_;
  const Sender sender_;
  bool quiet_reported_ = false;  // the input was told of the quiet since the last bytes
  PeriodicTask task_;
};
