// A mutex that threads take in the order they asked for it (a ticket lock).
// std::mutex makes no such promise: a thread that takes it again and again
// (the video thread, one broadcast per datagram) can keep another (the main
// loop's once-a-second status messages) waiting for seconds.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class FairMutex {
 public:
  void lock();
  void unlock();
  // Threads waiting for their turn.
  uint64_t waiting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable turn_;
  uint64_t next_ticket_ = 0;
  uint64_t serving_ = 0;
};
