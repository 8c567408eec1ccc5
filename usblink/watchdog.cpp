/*
 * Counts ticks of a periodic task and calls on_fire_ once the count reaches the limit chosen by
 * usb_active_; reset() clears the count from other threads. Each tick first checks whether an
 * ending has been left unacted on for too long.
 */
#include "usblink/watchdog.h"

#include <utility>

#include "common/log.h"
#include "usblink/usblink_constants.h"

Watchdog::Watchdog(std::function<bool()> usb_active, std::function<void()> on_fire, SleepAction sleep,
                   LastResort last_resort, ClockAction clock)
    : usb_active_(std::move(usb_active)),
      on_fire_(std::move(on_fire)),
      last_resort_(std::move(last_resort)),
      task_(kTickMs, [this](uint32_t now) { tick(now); }, std::move(sleep), std::move(clock)) {}

void Watchdog::tick(uint32_t now) {
  check_last_resort(now);
  if (fired_) return;
  const int limit = usb_active_() ? kStreamingLimit : kWaitingLimit;
  // With kStreamingLimit 3, the ticks that raise count_ to 1 and 2 return and the third fires;
  // fired_ then limits on_fire_ to one call while the ticks go on.
  if (count_.fetch_add(1) + 1 < limit) return;
  fired_ = true;
  on_fire_();
}

void Watchdog::check_last_resort(uint32_t now) {
  if (!last_resort_.asked_status) return;
  const int status = last_resort_.asked_status();
  if (status < 0) return;
  // The first tick that sees an ending only records its time, so the main thread gets at least
  // kLastResortMs before the process is ended here.
  if (!ending_seen_) {
    ending_seen_ = true;
    ending_seen_ms_ = now;
    return;
  }
  if (elapsed_ms(ending_seen_ms_, now) < kLastResortMs) return;
  log_err("usblink: the main thread did not end the program, exit %d\n", status);
  last_resort_.end(status);
}
