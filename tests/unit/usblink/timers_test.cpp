// The heartbeat and the watchdog: their 500 ms period and when the watchdog
// fires, pinned with an injected pause.
#include <gtest/gtest.h>

#include <vector>

#include "usblink/heartbeat.h"
#include "usblink/watchdog.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Watchdog, FiresAfterItsLimitOfTicks) {
  struct Case {
    bool usb_active;
    size_t pauses;  // 500 ms each before it fires
  };
  constexpr Case kCases[] = {
      {false, 9},  // no stream yet: about 4.5 s after start
      {true, 2},   // the stream stopped: 1 to 1.5 s after the last read
  };
  for (const Case& test : kCases) {
    std::vector<uint32_t> pauses;
    int fired = 0;
    Watchdog* running = nullptr;
    Watchdog watchdog([&] { return test.usb_active; }, [&] { ++fired; }, [&](uint32_t milliseconds) {
      if (fired != 0) return running->stop();
      pauses.push_back(milliseconds);
    });
    running = &watchdog;
    watchdog.run();
    EXPECT_EQ(fired, 1) << test.usb_active;
    EXPECT_EQ(pauses, std::vector<uint32_t>(test.pauses, 500)) << test.usb_active;
  }
}

TEST(Watchdog, EveryReadStartsTheCountAgain) {
  std::vector<uint32_t> pauses;
  bool fired = false;
  Watchdog* running = nullptr;
  Watchdog watchdog([] { return true; }, [&] { fired = true; }, [&](uint32_t milliseconds) {
    if (fired) return running->stop();
    pauses.push_back(milliseconds);
    if (pauses.size() <= 3) running->reset();
  });
  running = &watchdog;
  watchdog.run();
  EXPECT_EQ(pauses.size(), 3u + 2u);
}

// The ending that the main thread was asked for but did not carry out: the
// watchdog ends the process itself, with that ending's status, once it has
// seen the ending asked for 2 s.
TEST(Watchdog, EndsTheProcessWhenTheMainThreadDoesNot) {
  uint32_t clock = 5000;
  int asked = -1;
  std::vector<std::pair<uint32_t, int>> ended;  // (time, status)
  Watchdog* running = nullptr;
  Watchdog watchdog(
      [] { return true; }, [&] { asked = 2; },
      [&](uint32_t milliseconds) {
        clock += milliseconds;
        if (clock >= 12000) running->stop();
      },
      Watchdog::LastResort{[&] { return asked; }, [&](int status) { ended.emplace_back(clock, status); }},
      [&] { return clock; });
  running = &watchdog;
  watchdog.run();
  // Fired at 6000 (third tick), seen at 6500, ended from 8500 on.
  ASSERT_FALSE(ended.empty());
  EXPECT_EQ(ended.front(), std::make_pair(8500u, 2));
}

TEST(Heartbeat, WritesBothPacketsEvery500Ms) {
  std::vector<Bytes> writes;
  std::vector<uint32_t> pauses;
  Heartbeat* running = nullptr;
  Heartbeat heartbeat(
      [&](const uint8_t* data, size_t length) {
        writes.emplace_back(data, data + length);
        return static_cast<int>(length);
      },
      [&](uint32_t milliseconds) {
        pauses.push_back(milliseconds);
        if (pauses.size() == 3) running->stop();
      });
  running = &heartbeat;
  heartbeat.run();
  const Bytes packets = {0x55, 0x0D, 0x04, 0x33, 0x02, 0x01, 0x66, 0x46, 0x00, 0x00, 0x00, 0x74, 0x30, 0x55, 0x11,
                         0x04, 0x92, 0x02, 0x01, 0x6B, 0x46, 0x40, 0x02, 0x8E, 0x00, 0x01, 0x02, 0x00, 0x2C, 0x24};
  EXPECT_EQ(writes, std::vector<Bytes>(3, packets));
  EXPECT_EQ(pauses, std::vector<uint32_t>(3, 500));
}

}  // namespace
