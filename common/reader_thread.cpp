#include "common/reader_thread.h"

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <system_error>
#include <utility>

namespace {

// The signal that ends a blocking call which nothing else can end. A real-time
// signal above the C library's own, so that no program of the box uses it for
// anything else.
int interrupt_signal() { return SIGRTMIN + 3; }

void on_interrupt(int) {}

void install_interrupt_handler() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the blocking call returns EINTR
    sigaction(interrupt_signal(), &action, nullptr);
  });
}

// How long stop() waits for the body to return before it wakes it again.
constexpr auto kWakeAgain = std::chrono::milliseconds(10);

}  // namespace

ReaderThread::~ReaderThread() { stop(); }

int ReaderThread::start(Body body, Wake wake) {
  if (running_.load()) return -1;
  join();
  install_interrupt_handler();
  wake_ = std::move(wake);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(false);
    running_.store(true);
  }
  try {
    thread_ = std::thread([this, body = std::move(body)] {
      runner_.store(std::this_thread::get_id());
      body();
      runner_.store(std::thread::id());
      {
        std::lock_guard<std::mutex> lock(mutex_);
        running_.store(false);
      }
      changed_.notify_all();
    });
  } catch (const std::system_error&) {
    running_.store(false);
    return -1;
  }
  return 0;
}

void ReaderThread::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
  }
  changed_.notify_all();
  // From the body: it returns by itself. Asked before thread_ is looked at,
  // which start() may still be storing.
  if (runner_.load() == std::this_thread::get_id()) return;
  if (!thread_.joinable()) return;
  wake_until_finished();
  join();
}

bool ReaderThread::wait_for_stop(uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping_.load(); });
  return stopping_.load();
}

void ReaderThread::wake_until_finished() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (running_.load()) {
    lock.unlock();
    if (wake_) {
      wake_();
    } else {
      interrupt();
    }
    lock.lock();
    changed_.wait_for(lock, kWakeAgain, [this] { return !running_.load(); });
  }
}

void ReaderThread::interrupt() {
  if (thread_.joinable()) pthread_kill(thread_.native_handle(), interrupt_signal());
}

void ReaderThread::join() {
  if (thread_.joinable()) thread_.join();
}
