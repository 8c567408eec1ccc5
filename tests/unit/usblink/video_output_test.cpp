#include "usblink/video_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_capture.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// The consumer of standard output: records every write, can pause (a write
// then blocks as write(2) does on a full pipe: until it resumes, or a signal
// ends the write with EINTR) and can die (writes fail with EPIPE).
struct Consumer {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Bytes> writes;
  bool paused = false;
  bool waiting = false;  // a write waits in the pause
  bool dead = false;
  size_t pause_at = 0;  // pauses again once it has taken this many writes; 0: never
  int resume_pipe[2] = {-1, -1};

  Consumer() { EXPECT_EQ(pipe2(resume_pipe, O_NONBLOCK), 0); }
  ~Consumer() {
    close(resume_pipe[0]);
    close(resume_pipe[1]);
  }

  ssize_t write(const uint8_t* bytes, size_t length) {
    std::unique_lock lock(mutex);
    while (paused) {
      waiting = true;
      changed.notify_all();
      lock.unlock();
      pollfd resume{resume_pipe[0], POLLIN, 0};
      const int ready = poll(&resume, 1, -1);
      const int error = errno;
      lock.lock();
      waiting = false;
      changed.notify_all();
      if (ready < 0 && error == EINTR) {
        errno = EINTR;
        return -1;
      }
    }
    if (dead) {
      errno = EPIPE;
      return -1;
    }
    writes.emplace_back(bytes, bytes + length);
    if (writes.size() == pause_at) paused = true;
    changed.notify_all();
    return static_cast<ssize_t>(length);
  }
  void set_paused(bool value, size_t again_at = 0) {
    std::lock_guard lock(mutex);
    paused = value;
    pause_at = again_at;
    changed.notify_all();
    if (!value) {
      EXPECT_EQ(::write(resume_pipe[1], "r", 1), 1);
    }
  }
  template <class Condition>
  bool wait_until(Condition condition) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, condition);
  }
};

Bytes packet(uint8_t tag, size_t length) { return Bytes(length, tag); }

struct VideoOutputTest : testing::Test {
  LogCapture log;
  Consumer consumer;
  std::atomic<int> closed{0};
  uint32_t clock = 1000;
  // Room for three packets of 1000 bytes with their 4-byte headers.
  VideoOutput output{[this](const uint8_t* bytes, size_t length) { return consumer.write(bytes, length); },
                     [this] { ++closed; }, [this] { return clock; }, 3 * 1004};

  void push(const Bytes& bytes) { output.push(bytes.data(), bytes.size()); }
};

TEST_F(VideoOutputTest, WritesEachPacketWholeAndInOrder) {
  ASSERT_EQ(output.start(), 0);
  const std::vector<Bytes> packets = {packet(1, 10), packet(2, 1000), packet(3, 1), packet(4, 900), packet(5, 700)};
  for (const Bytes& each : packets) push(each);
  ASSERT_TRUE(consumer.wait_until([&] { return consumer.writes.size() == packets.size(); }));
  EXPECT_EQ(consumer.writes, packets);
  EXPECT_EQ(log.err(), "");
}

// The consumer pauses: what fits is queued, the rest is dropped packet by
// packet, never cut, and the count is logged at most once a second. When it
// resumes, the queued packets come out whole (some of them across the
// buffer's end).
TEST_F(VideoOutputTest, APausedConsumerLosesWholePacketsOnly) {
  ASSERT_EQ(output.start(), 0);
  consumer.set_paused(true);
  push(packet(1, 1000));
  ASSERT_TRUE(consumer.wait_until([&] { return consumer.waiting; }));  // 1 is being written
  push(packet(2, 1000));
  push(packet(3, 1000));
  push(packet(4, 1000));  // with 1 still in the queue: no room
  push(packet(5, 500));   // no room either
  clock += 400;
  push(packet(6, 2000));  // dropped; reported with the next line
  clock += 600;
  push(packet(7, 3000));  // dropped; a second after the first line
  consumer.set_paused(false, 1);
  ASSERT_TRUE(consumer.wait_until([&] { return consumer.writes.size() == 1 && consumer.waiting; }));
  push(packet(8, 900));  // 1 has left: fits at the buffer's start, before 2 and 3
  consumer.set_paused(false);
  ASSERT_TRUE(consumer.wait_until([&] { return consumer.writes.size() == 4; }));

  EXPECT_EQ(consumer.writes, (std::vector<Bytes>{packet(1, 1000), packet(2, 1000), packet(3, 1000), packet(8, 900)}));
  EXPECT_EQ(log.err(), "Video output too slow, 1 packets dropped\nVideo output too slow, 3 packets dropped\n");
}

// The consumer is gone: the loss is logged once and the program asked to end;
// what comes after is dropped without a word.
TEST_F(VideoOutputTest, AClosedOutputIsReportedOnce) {
  ASSERT_EQ(output.start(), 0);
  {
    std::lock_guard lock(consumer.mutex);
    consumer.dead = true;
  }
  push(packet(1, 10));
  for (int i = 0; i < 1000 && closed.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  push(packet(2, 10));
  push(packet(3, 10));
  output.stop();
  EXPECT_EQ(closed.load(), 1);
  EXPECT_EQ(log.err(), "Video output closed\n");
  EXPECT_TRUE(consumer.writes.empty());
}

// A write that waits for a consumer that never reads again does not keep the
// writer from stopping.
TEST_F(VideoOutputTest, StopEndsAWriteThatWaits) {
  ASSERT_EQ(output.start(), 0);
  consumer.set_paused(true);
  push(packet(1, 10));
  ASSERT_TRUE(consumer.wait_until([&] { return consumer.waiting; }));
  output.stop();
  consumer.set_paused(false);
  EXPECT_EQ(closed.load(), 0);
}

}  // namespace
