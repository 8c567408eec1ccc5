// A pseudo-terminal in place of the box's UART, inside the sandbox: its slave
// is bound onto the device path (/dev/ttyAMA0), so rxdecoder opens and sets it
// up as the real UART, and every byte written to the master arrives there as
// if a receiver had sent it; what rxdecoder writes comes out of the master. Only inside the sandbox (QP_SANDBOX=1),
// whose /dev is a private tmpfs: anywhere else the bind would cover a device
// of the machine.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

inline constexpr const char* kSandboxUartPath = "/dev/ttyAMA0";

class SandboxUart {
 public:
  explicit SandboxUart(std::string device_path = kSandboxUartPath);
  ~SandboxUart();  // unbinds the terminal and removes the node
  SandboxUart(const SandboxUart&) = delete;
  SandboxUart& operator=(const SandboxUart&) = delete;

  // Makes the terminal and binds it; -1 (after saying why on standard error)
  // outside the sandbox or when a step fails.
  int open();
  // Sends the bytes without waiting; false when the line does not take them
  // all (nobody reads it and its buffer is full).
  bool write(std::span<const uint8_t> bytes);
  // What rxdecoder wrote to the line, without waiting: the count, 0 or -1
  // when nothing waits.
  ssize_t read(uint8_t* buffer, size_t size);

 private:
  const std::string device_path_;
  int master_ = -1;
  int slave_ = -1;  // kept open, so the line never hangs up between readers
  bool bound_ = false;
};
