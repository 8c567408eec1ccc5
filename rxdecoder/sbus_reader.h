// The SBus reading thread: every 10 ms it takes the bytes that wait on the
// UART and hands them to the SbusDecoder, which reports the frames. An SBus
// receiver sends a frame every 7 to 14 ms, so a pass finds at most a frame or
// two.
#pragma once

#include <string>

#include "common/periodic_task.h"
#include "rxdecoder/sbus_decoder.h"
#include "rxdecoder/sbus_uart.h"

class SbusReader {
 public:
  SbusReader(std::string uart_path, SbusDecoder& decoder);

  // Opens and sets up the UART and starts the thread; -1 (after "Error
  // opening UART") when the UART cannot be used.
  int start();
  // Ends the thread; the UART closes with the reader.
  void stop();

 private:
  void read_pending();

  SbusUart uart_;
  SbusDecoder& decoder_;
  PeriodicTask task_;
};
