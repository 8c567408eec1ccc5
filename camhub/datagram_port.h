// The return path to whoever last sent to a UDP endpoint. Camera command
// packets leave through the data source's port towards usblink; tests record.
#pragma once

#include <cstddef>
#include <cstdint>

class DatagramPort {
 public:
  virtual ~DatagramPort() = default;
  // Sends one datagram to the last peer heard. Returns the byte count sent, or
  // -1 without sending when no peer has been heard yet (or the send failed).
  virtual int send_to_peer(const uint8_t* data, size_t length) = 0;
};
