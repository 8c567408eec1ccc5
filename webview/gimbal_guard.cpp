/*
 * Any browser's speed replaces driver_, and a zero one clears it; each check that reports a due
 * stop also clears driver_, so each stop is reported once.
 */
#include "webview/gimbal_guard.h"

void GimbalGuard::on_speed(const void* browser, const GimbalSpeed& speed, uint32_t now) {
  driver_ = speed.moving() ? browser : nullptr;
  heard_ms_ = now;
}

bool GimbalGuard::on_close(const void* browser) {
  if (driver_ == nullptr || driver_ != browser) return false;
  driver_ = nullptr;
  return true;
}

bool GimbalGuard::expire(uint32_t now) {
  if (driver_ == nullptr || now - heard_ms_ <= kSilenceMs) return false;
  driver_ = nullptr;
  return true;
}

bool GimbalGuard::on_exit() {
  if (driver_ == nullptr) return false;
  driver_ = nullptr;
  return true;
}
