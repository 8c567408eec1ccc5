// One IPv4 UDP socket with its own receive thread. The endpoint learns its
// peer from every datagram (address and port of the last sender) and notices
// when the peer starts and stops sending (found and lost).
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "camhub/datagram_port.h"
#include "common/reader_thread.h"

class UdpEndpoint : public DatagramPort {
 public:
  // Receives one datagram at a time; longer datagrams are cut by the socket.
  static constexpr size_t kBufferSize = 60000;
  static constexpr uint32_t kDefaultTimeoutMs = 1000;

  using DataCallback = std::function<void(const uint8_t* buffer, size_t length, const char* address, uint16_t port)>;
  using EventCallback = std::function<void()>;

  // Set before open(); they run on the receive thread (on_lost on the thread
  // that calls supervise). Any of them may be empty.
  DataCallback on_data;
  EventCallback on_found;
  EventCallback on_lost;
  uint32_t timeout_ms = kDefaultTimeoutMs;
  // Zeroes the whole buffer before each receive, so that bytes past the end of
  // a short datagram read as 0.
  bool clear_before_receive = true;

  UdpEndpoint() = default;
  // Stops and joins the receive thread (waking its receive), then closes the
  // socket.
  ~UdpEndpoint() override;
  UdpEndpoint(const UdpEndpoint&) = delete;
  UdpEndpoint& operator=(const UdpEndpoint&) = delete;

  // Binds to bind_address ("0.0.0.0" for every local address) and port (0 for
  // an ephemeral one) and starts the receive thread, which runs until the
  // endpoint is destroyed (camhub's endpoints live for the whole run). Returns
  // 0, or -1 when the socket cannot be made or bound.
  int open(uint16_t port, const char* bind_address);
  // The port the socket is bound to; 0 before a successful open.
  uint16_t local_port() const;

  // One receive: waits for a datagram and passes it to on_datagram. A receive
  // that fails (other than by a signal) prints "UDP read failed" and ends the
  // process with status 3.
  void receive_once();
  // What the receive thread does with a datagram of length bytes in buffer():
  // learns the peer, reports found when the endpoint was silent, stamps the time
  // and calls on_data. Empty datagrams are ignored.
  void on_datagram(size_t length, const sockaddr_in& sender, uint32_t now);

  // Silence check: reports lost once when nothing was heard for more than
  // timeout_ms (unsigned difference, so the clock may wrap).
  void supervise(uint32_t now);

  // Sends to the last sender heard; -1 without sending before the first one.
  int send_to_peer(const uint8_t* data, size_t length) override;
  // Sends to a dotted-decimal IPv4 address; -1 when the address is not one.
  int send_to(const uint8_t* data, size_t length, const char* address, uint16_t port);

  uint8_t* buffer() { return buffer_; }
  // Port of the last sender; 0 before the first datagram.
  uint16_t peer_port() const;
  // now of the last datagram; 0 while silent (never heard, or lost).
  uint32_t last_heard_ms() const;

 private:
  void receive_loop();
  int send_datagram(const uint8_t* data, size_t length, const sockaddr_in& destination);

  ReaderThread receiver_;
  int socket_ = -1;
  // The peer, written by the receive thread and read by senders on any thread.
  // The address is kept in network order; 0 means none heard yet.
  uint32_t peer_address_ = 0;
  uint16_t peer_port_ = 0;
  uint32_t last_heard_ms_ = 0;
  uint8_t buffer_[kBufferSize];
};
