/*
 * Millisecond stamps from CLOCK_REALTIME and plain usleep pauses; the product seconds*1000 wraps
 * modulo 2^32.
 */
#include "common/clock.h"

#include <time.h>
#include <unistd.h>

uint32_t now_ms() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint32_t>(now.tv_sec) * 1000u + static_cast<uint32_t>(now.tv_nsec / 1000000);
}

void sleep_ms(uint32_t milliseconds) { usleep(milliseconds * 1000u); }
