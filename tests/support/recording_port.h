// A DatagramPort that keeps every datagram instead of sending it. Until a peer
// is "heard" (has_peer), sends fail with -1 like the real endpoint's.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "camhub/datagram_port.h"

class RecordingPort : public DatagramPort {
 public:
  using Datagram = std::vector<uint8_t>;

  explicit RecordingPort(bool has_peer = true) : has_peer_(has_peer) {}

  int send_to_peer(const uint8_t* data, size_t length) override;

  void set_has_peer(bool has_peer);
  std::vector<Datagram> sent() const;
  // Returns what was sent so far and forgets it.
  std::vector<Datagram> take();

 private:
  mutable std::mutex lock_;
  bool has_peer_;
  std::vector<Datagram> sent_;
};
