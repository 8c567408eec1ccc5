// usblink's one UDP socket towards camhub: data payloads out to its data
// source, camera command packets back in. camhub answers to the address it
// last heard from, so the socket's local port is the return address.
//
// The socket is bound to 127.0.0.1 (an ephemeral port) before anything is
// sent, and only datagrams from the loopback are taken: a command written to
// the IN endpoint moves the camera, so nobody on the box's network may send one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

class ControllerSocket {
 public:
  ControllerSocket() = default;
  ~ControllerSocket();
  ControllerSocket(const ControllerSocket&) = delete;
  ControllerSocket& operator=(const ControllerSocket&) = delete;

  // Creates the socket and binds it; sends go to address:port. 0, or -1.
  int open(const char* address, uint16_t port);
  // One datagram to the controller: the count sent, or -1.
  ssize_t send_data(const uint8_t* data, size_t length);
  // The next datagram from a loopback sender (others are dropped unread):
  // its length, 0 for an empty one, or -1 when receiving fails.
  ssize_t receive_command(uint8_t* buffer, size_t size);

  // Ends a receive under way (and every later one) with 0: the command
  // relay's stop.
  void wake_receive();

  // The local port, for tests that play the controller.
  uint16_t local_port() const;
  // The local address, network order.
  uint32_t local_address() const;

 private:
  int fd_ = -1;
  uint32_t destination_address_ = 0;  // network order
  uint16_t destination_port_ = 0;     // network order
};
