#include "camhub/fair_mutex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Whoever asked first goes first, however often another thread comes back.
TEST(FairMutex, TurnsGoInTheOrderAsked) {
  FairMutex mutex;
  std::vector<int> order;
  mutex.lock();
  std::vector<std::thread> threads;
  for (int id = 1; id <= 3; ++id) {
    threads.emplace_back([&mutex, &order, id] {
      std::lock_guard<FairMutex> turn(mutex);
      order.push_back(id);
    });
    // The next thread asks only once this one waits.
    while (mutex.waiting() < static_cast<uint64_t>(id)) std::this_thread::yield();
  }
  mutex.unlock();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(mutex.waiting(), 0u);
}

}  // namespace
