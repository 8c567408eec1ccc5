// The kernel's GPIO character device as KernelGpio uses it: the chip of the
// 40-pin header, pins watched for both edges, and the edges that wait, each
// with the kernel's time stamp. Production talks to libgpiod (GpiodChip);
// unit tests replay recorded edges through a fake.
#pragma once

#include <cstdint>
#include <span>

struct GpioEvent {
  unsigned pin = 0;
  unsigned level = 0;         // 1 rising, 0 falling
  uint64_t timestamp_ns = 0;  // the kernel's stamp of the edge (CLOCK_MONOTONIC)
};

class GpioChip {
 public:
  virtual ~GpioChip() = default;

  // Opens the header's chip; false (after saying why) when there is none.
  virtual bool open() = 0;
  // Input with pull-down, both edges reported; false when refused. Safe
  // while another thread waits in read_events: the pin is waited on from
  // its next call.
  virtual bool watch(unsigned pin) = 0;
  // Waits up to timeout_ms for edges on the watched pins and fills `events`
  // with those that wait, oldest first: the count, 0 when none came.
  virtual int read_events(std::span<GpioEvent> events, int timeout_ms) = 0;
  // Releases the pins and the chip.
  virtual void close() = 0;
};
