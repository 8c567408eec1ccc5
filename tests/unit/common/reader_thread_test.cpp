#include "common/reader_thread.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>

namespace {

using namespace std::chrono_literals;

// A pipe that nobody writes: a read of it blocks until a signal ends it.
struct QuietPipe {
  int fds[2] = {-1, -1};
  QuietPipe() { EXPECT_EQ(pipe(fds), 0); }
  ~QuietPipe() {
    close(fds[0]);
    close(fds[1]);
  }
};

// What the body of a reader saw when it returned.
struct Outcome {
  std::promise<int> entered;  // the body reached its first blocking call
  std::atomic<int> calls{0};
  std::atomic<int> last_error{0};
};

// A reader blocked in a call with nothing to return is ended by stop(), with
// both kinds of wake: the shutdown of its socket, and the signal for a call
// that only a signal ends. Each body makes its call at least once, whenever
// the stop comes.
TEST(ReaderThread, StopEndsTheBlockingCallAndJoins) {
  {
    SCOPED_TRACE("socket receive, woken by its shutdown");
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    ReaderThread reader;
    Outcome outcome;
    ASSERT_EQ(reader.start(
                  [&] {
                    outcome.entered.set_value(0);
                    do {
                      uint8_t byte;
                      recv(fd, &byte, 1, 0);
                      ++outcome.calls;
                    } while (!reader.stopping());
                  },
                  [&] { shutdown(fd, SHUT_RD); }),
              0);
    outcome.entered.get_future().wait();
    EXPECT_TRUE(reader.running());
    reader.stop();
    EXPECT_FALSE(reader.running());
    EXPECT_GE(outcome.calls.load(), 1);
    close(fd);
  }
  {
    SCOPED_TRACE("pipe read, interrupted by the signal");
    QuietPipe quiet;
    ReaderThread reader;
    Outcome outcome;
    ASSERT_EQ(reader.start([&] {
      outcome.entered.set_value(0);
      do {
        uint8_t byte;
        if (read(quiet.fds[0], &byte, 1) < 0) outcome.last_error.store(errno);
      } while (!reader.stopping());
    }),
              0);
    outcome.entered.get_future().wait();
    reader.stop();
    EXPECT_FALSE(reader.running());
    EXPECT_EQ(outcome.last_error.load(), EINTR);
  }
}

// A wake that lands while the body is still busy before its call (here a busy
// loop that does not look at stopping()) is not lost: stop() wakes again until
// the body has returned.
TEST(ReaderThread, WakesAgainUntilTheBodyReturns) {
  QuietPipe quiet;
  ReaderThread reader;
  std::promise<void> busy;
  ASSERT_EQ(reader.start([&] {
    busy.set_value();
    const auto until = std::chrono::steady_clock::now() + 50ms;
    while (std::chrono::steady_clock::now() < until) {
    }
    uint8_t byte;
    // Nothing is ever written: only the signal ends the read (EINTR).
    while (!reader.stopping()) {
      if (read(quiet.fds[0], &byte, 1) < 0) continue;
    }
  }),
            0);
  busy.get_future().wait();
  reader.stop();
  EXPECT_FALSE(reader.running());
}

// One thread at a time; a body that returned by itself is joined by the next
// start, and a stop from inside the body only asks.
TEST(ReaderThread, OneThreadAtATime) {
  ReaderThread reader;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_EQ(reader.start([released] { released.wait(); }, [] {}), 0);
  EXPECT_EQ(reader.start([] {}, [] {}), -1) << "a second thread while the first runs";
  release.set_value();
  while (reader.running()) std::this_thread::yield();

  std::promise<bool> stopping_inside;
  ASSERT_EQ(reader.start(
                [&] {
                  reader.stop();
                  stopping_inside.set_value(reader.stopping());
                },
                [] {}),
            0)
      << "a new thread once the first has returned";
  EXPECT_TRUE(stopping_inside.get_future().get());
  reader.stop();
  EXPECT_FALSE(reader.running());
}

TEST(ReaderThread, WaitForStopEndsAtTheStop) {
  ReaderThread reader;
  std::promise<bool> waited;
  ASSERT_EQ(reader.start([&] { waited.set_value(reader.wait_for_stop(3600 * 1000)); }, [] {}), 0);
  reader.stop();
  EXPECT_TRUE(waited.get_future().get());
}

}  // namespace
