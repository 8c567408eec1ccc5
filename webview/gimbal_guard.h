// camhub keeps repeating the last gimbal speed a viewer sent until it gets
// another, so a browser that goes away while holding the joystick would leave
// the gimbal turning. The guard remembers which browser set the gimbal moving
// and says when webview must send a zero speed for it: when that browser
// disconnects, or when it has not repeated its speed for kSilenceMs (the page
// repeats a held speed every 250 ms, so silence means a dead connection that
// TCP has not noticed yet), and when webview itself ends mid-move.
#pragma once

#include <cstdint>

#include "webview/browser_command.h"

class GimbalGuard {
 public:
  static constexpr uint32_t kSilenceMs = 1000;

  // A speed from a browser; it goes to camhub as it is.
  void on_speed(const void* browser, const GimbalSpeed& speed, uint32_t now);
  // True when the closing browser had the gimbal moving: send a zero speed.
  bool on_close(const void* browser);
  // True once when the moving browser has fallen silent: send a zero speed.
  bool expire(uint32_t now);
  // True when webview ends while a browser has the gimbal moving: send a
  // zero speed before the goodbye (camhub would repeat the speed for good).
  bool on_exit();

 private:
  const void* driver_ = nullptr;  // the browser whose non-zero speed is in force
  uint32_t heard_ms_ = 0;
};
