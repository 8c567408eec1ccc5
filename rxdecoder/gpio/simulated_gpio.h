// GPIO pins without hardware: edges come from outside the process through a
// Unix datagram socket. Each datagram holds one or more text lines
// "pin level tick" (decimal, one edge a line, '\n' between lines), for
// example "17 1 1000\n17 0 2500\n". The edges go to the pins' handlers in
// order, on one thread of their own, as pigpio's alert thread would deliver
// them. Malformed lines and pins without a handler are skipped.
//
// The tick is the monotonic clock in microseconds cut to 32 bits, so a sender
// on the same machine can stamp its edges on the same time line.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "common/reader_thread.h"
#include "rxdecoder/gpio/gpio.h"

class SimulatedGpio : public Gpio {
 public:
  explicit SimulatedGpio(std::string socket_path);
  ~SimulatedGpio() override;
  SimulatedGpio(const SimulatedGpio&) = delete;
  SimulatedGpio& operator=(const SimulatedGpio&) = delete;

  void configure_socket_port(unsigned port) override;
  // Creates the socket's folder when missing, replaces a socket left by an
  // earlier run and starts the delivery thread.
  int initialise() override;
  void terminate() override;
  // Removes the socket file, so that senders see the pins gone.
  void release_at_fatal_signal() override;
  uint32_t tick() override;
  int set_input_pull_down(unsigned pin) override;
  int set_edge_alert(unsigned pin, EdgeHandler handler) override;

  // Delivers the edges of one datagram; the delivery thread calls it.
  void deliver(std::string_view datagram);

 private:
  static constexpr unsigned kPins = 64;

  void receive_edges();
  // Ends the reader's poll: stop() calls it until the reader has returned.
  void wake_reader();

  const std::string socket_path_;
  int socket_fd_ = -1;
  int wake_fd_ = -1;
  std::mutex handlers_mutex_;
  std::array<EdgeHandler, kPins> handlers_;
  ReaderThread reader_;  // last: stopped before the descriptors it reads go
};

// CLOCK_MONOTONIC in microseconds, modulo 2^32: the tick of the simulation,
// and the time stamp of the bytes read from the UART.
uint32_t monotonic_tick();
