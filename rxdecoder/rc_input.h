// One RC input: a protocol's framing (RcProtocol) and what every protocol
// shares around it. Frames go to the frame handler, the receiver's reports on
// its radio link (if any) to the link handler; a receiver that reports
// its link gone, or that yields no frame for more than 300 ms, is a loss,
// reported once to the lost handler; after a loss frames are passed on again
// from the next periodic check. Input arrives on one thread (the GPIO alert
// thread, the UART reader), the checks on the main thread; the handlers are
// called after the lock is released, so a slow handler (the calibration save)
// never holds up the checks, and its time does not count as silence.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "common/clock.h"
#include "rxdecoder/rc_handlers.h"
#include "rxdecoder/rc_protocol.h"

class RcInput {
 public:
  // source: 0 RC1 (channels 0 upwards), 1 RC2 (channels 16 upwards).
  RcInput(uint8_t source, std::unique_ptr<RcProtocol> protocol, RcFrameHandler on_frame, RcLostHandler on_lost,
          MillisecondClock clock = now_ms, RcLinkHandler on_link = {});

  // A GPIO edge of one of the input's pins (pulse protocols).
  void on_edge(unsigned pin, unsigned level, uint32_t tick);
  // Bytes read together from the line at time_us (serial protocols).
  void on_bytes(std::span<const uint8_t> bytes, uint32_t time_us);
  // The line has been quiet since the last byte until time_us.
  void on_quiet(uint32_t time_us);

  // Every 200 ms on the main thread: passes frames on again after a loss, and
  // declares the signal lost when the last frame is more than 300 ms old.
  void periodic_check(uint32_t now);

 private:
  // What to hand on once the lock is released.
  struct Report {
    std::array<uint16_t, kRcFrameValues> values{};
    size_t count = 0;
    bool lost = false;
    std::optional<RcLinkStatistics> link;
    bool any() const { return count > 0 || lost || link.has_value(); }
  };

  Report take(const RcResult& result);
  bool lose();
  void hand_on(const Report& report);

  const uint8_t source_;
  const RcFrameHandler on_frame_;
  const RcLostHandler on_lost_;
  const MillisecondClock clock_;
  const RcLinkHandler on_link_;

  std::mutex mutex_;
  std::unique_ptr<RcProtocol> protocol_;
  bool enabled_ = true;          // frames are passed on; cleared by a loss until the next check
  bool receiving_ = false;       // a frame was passed on since the last loss
  uint32_t last_frame_time_ = 0; // ms, while receiving
  int handing_on_ = 0;           // handler calls under way: the input is busy, not silent
};
