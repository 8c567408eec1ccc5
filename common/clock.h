// The millisecond wall clock that stamps every time in camhub.
#pragma once

#include <cstdint>
#include <functional>

// CLOCK_REALTIME as seconds * 1000 + whole milliseconds, in unsigned 32-bit
// arithmetic: it wraps about every 49.7 days, so elapsed times are always the
// unsigned difference now - then.
uint32_t now_ms();

// Sleeps the calling thread; the threads' pacing goes through here.
void sleep_ms(uint32_t milliseconds);

// A pause of the given milliseconds; tests hand in one that records it.
using SleepAction = std::function<void(uint32_t milliseconds)>;
