/*
 * Keeps each datagram as an owned byte copy behind one mutex, so a test can read or drain what
 * another thread sent.
 */
#include "tests/support/recording_port.h"

int RecordingPort::send_to_peer(const uint8_t* data, size_t length) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!has_peer_) return -1;
  sent_.emplace_back(data, data + length);
  return static_cast<int>(length);
}

void RecordingPort::set_has_peer(bool has_peer) {
  std::lock_guard<std::mutex> guard(lock_);
  has_peer_ = has_peer;
}

std::vector<RecordingPort::Datagram> RecordingPort::sent() const {
  std::lock_guard<std::mutex> guard(lock_);
  return sent_;
}

std::vector<RecordingPort::Datagram> RecordingPort::take() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<Datagram> taken;
  // Swapping empties the store under the same lock, so no send falls between the read and the
  // clear.
  taken.swap(sent_);
  return taken;
}
