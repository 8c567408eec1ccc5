// The SBus reading thread: waits on the UART and hands the bytes to the SBus
// input as they arrive, each read stamped with its time in µs, and tells the
// input when the line has gone quiet. Frames are told apart by the pauses
// between them, so the reader waits on the line (poll) rather than looking
// at it now and then.
#pragma once

#include <string>

#include "common/periodic_task.h"
#include "rxdecoder/rc_input.h"
#include "rxdecoder/sbus_uart.h"

class SbusReader {
 public:
  SbusReader(std::string uart_path, RcInput& input);

  // Opens and sets up the UART and starts the thread; -1 (after "Error
  // opening UART") when the UART cannot be used.
  int start();
  // Ends the thread; the UART closes with the reader.
  void stop();

 private:
  void wait_and_read();

  SbusUart uart_;
  RcInput& input_;
  bool quiet_reported_ = false;  // the input was told of the quiet since the last bytes
  PeriodicTask task_;
};
