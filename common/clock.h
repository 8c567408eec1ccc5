// The millisecond wall clock that stamps every time in camhub.
#pragma once

#include <cstdint>
#include <functional>

// CLOCK_REALTIME as seconds * 1000 + whole milliseconds, in unsigned 32-bit
// arithmetic: it wraps about every 49.7 days, so elapsed times are always the
// unsigned difference now - then.
uint32_t now_ms();

// Milliseconds from the stamp then to now. Receive threads stamp with their
// own now_ms() while a loop's pass holds the now it read earlier, so a stamp
// newer than now is common: it counts as 0 (fresh), where the plain unsigned
// difference would wrap to about 49 days and expire what was just heard. The
// clock's own wrap is handled for stamps up to 24 days old.
inline uint32_t elapsed_ms(uint32_t then, uint32_t now) {
  const auto elapsed = static_cast<int32_t>(now - then);
  return elapsed > 0 ? static_cast<uint32_t>(elapsed) : 0;
}

// Sleeps the calling thread; the threads' pacing goes through here.
void sleep_ms(uint32_t milliseconds);

// A pause of the given milliseconds; tests hand in one that records it.
using SleepAction = std::function<void(uint32_t milliseconds)>;
