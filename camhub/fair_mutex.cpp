/*
 * Hands the lock out in ticket order: lock draws the next number and waits until serving_ equals
 * it, and unlock advances serving_.
 */
#include "camhub/fair_mutex.h"

void FairMutex::lock() {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t ticket = next_ticket_++;
  turn_.wait(lock, [&] { return serving_ == ticket; });
}

void FairMutex::unlock() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++serving_;
  }
  // Every waiter wakes, but only the holder of the next ticket gets past its wait.
  turn_.notify_all();
}

uint64_t FairMutex::waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The holder's ticket is taken but no longer waiting.
  return next_ticket_ - serving_ - (next_ticket_ > serving_ ? 1 : 0);
}
