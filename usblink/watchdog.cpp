#include "usblink/watchdog.h"

#include <utility>

#include "usblink/usblink_constants.h"

Watchdog::Watchdog(std::function<bool()> usb_active, std::function<void()> on_fire, SleepAction sleep)
    : usb_active_(std::move(usb_active)),
      on_fire_(std::move(on_fire)),
      task_(kTickMs, [this](uint32_t) { tick(); }, std::move(sleep)) {}

void Watchdog::tick() {
  const int limit = usb_active_() ? kStreamingLimit : kWaitingLimit;
  if (count_.fetch_add(1) + 1 < limit) return;
  task_.stop();
  on_fire_();
}
