/*
 * Runs the pass-then-pause loop; stopping_ is set under the mutex so a waiting pause cannot miss
 * the notify, and wake_requested_ carries an early wake into the next pause.
 */
#include "common/periodic_task.h"

#include <chrono>
#include <utility>

PeriodicTask::PeriodicTask(uint32_t period_ms, PassAction pass, SleepAction sleep, ClockAction clock)
    : period_ms_(period_ms), pass_(std::move(pass)), sleep_(std::move(sleep)), clock_(std::move(clock)) {}

PeriodicTask::~PeriodicTask() { stop(); }

void PeriodicTask::start() { thread_ = std::thread([this] { run(); }); }

void PeriodicTask::run() {
  runner_.store(std::this_thread::get_id());
  while (!stopping_.load()) {
    pass_(clock_());
    // Checked again so a stop during the pass skips the pause.
    if (stopping_.load()) break;
    pause();
  }
}

void PeriodicTask::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
  }
  woken_.notify_all();
  // From inside a pass the loop simply ends; it cannot join itself.
  if (runner_.load() == std::this_thread::get_id()) return;
  if (thread_.joinable()) thread_.join();
}

void PeriodicTask::wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_requested_ = true;
  }
  woken_.notify_all();
}

void PeriodicTask::pause() {
  // An injected sleep cannot be cut short by stop() or wake().
  if (sleep_) {
    sleep_(period_ms_);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  woken_.wait_for(lock, std::chrono::milliseconds(period_ms_),
                  [this] { return stopping_.load() || wake_requested_; });
  // Cleared after every wait, so a wake counts for one pause only.
  wake_requested_ = false;
}
