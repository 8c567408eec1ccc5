// The owner of a thread that waits in one blocking call after another (a
// receive, a read) until it is stopped. Beside PeriodicTask, it is the one
// way the box's programs run such a thread:
//
//   ReaderThread reader;
//   reader.start([&] { while (!reader.stopping()) handle(receive()); },
//                [&] { shutdown(fd, SHUT_RD); });
//   ...
//   reader.stop();  // wakes the receive, waits for the body to return, joins
//
// stop() ends the blocking call under way with the wake action given to
// start(): the shutdown of the socket the body receives on, or, for a call
// that nothing else can end (a read of a gadgetfs endpoint file), no wake
// action: stop() then sends the thread a signal whose handler does nothing
// (installed without SA_RESTART), so that the call returns EINTR. The wake is repeated until the body
// has returned: a wake that lands just before the body enters its call is not
// lost. The body must look at stopping() after every call it returns from.
//
// One thread at a time: start() while a thread runs is refused, and a thread
// that stopped (or whose body returned by itself) is joined by stop() or by
// the next start(). The destructor stops and joins.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class ReaderThread {
 public:
  using Body = std::function<void()>;
  using Wake = std::function<void()>;

  ReaderThread() = default;
  ~ReaderThread();
  ReaderThread(const ReaderThread&) = delete;
  ReaderThread& operator=(const ReaderThread&) = delete;

  // Runs body on a new thread: 0, or -1 when a thread still runs or none can
  // be made. A finished thread is joined first. Without a wake action stop()
  // interrupts the thread with a signal.
  int start(Body body, Wake wake = {});
  // Asks the body to return, wakes its blocking call until it has, and joins
  // the thread. From the thread itself it only asks (a thread cannot join
  // itself). Does nothing when no thread was started.
  void stop();

  // True from stop() on, until the next start(); the body's loop condition.
  bool stopping() const { return stopping_.load(); }
  // A thread was started and its body has not returned yet.
  bool running() const { return running_.load(); }
  // Waits up to milliseconds, less when stop() comes: true when stopping.
  bool wait_for_stop(uint32_t milliseconds);
  // Sends the thread the signal that ends its blocking call with EINTR; for a
  // wake action that must also end such a call beside waking a wait of its own.
  void interrupt();

 private:
  void wake_until_finished();
  void join();

  std::atomic<bool> stopping_{false};
  std::atomic<bool> running_{false};
  Wake wake_;
  std::mutex mutex_;
  std::condition_variable changed_;  // stopping or the body returned
  std::thread thread_;
  // The thread while its body runs, so that a stop from the body is told
  // apart without reading thread_.
  std::atomic<std::thread::id> runner_{};
};
