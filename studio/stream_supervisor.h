// The state of the live stream to a platform, apart from the pipeline that
// carries it: off, connecting, live, reconnecting after a dropped or refused
// connection (retries with a growing pause), or failed where a retry cannot
// help (a bad URL, a missing GStreamer element). Pure: time comes in as `now`.
#pragma once

#include <cstdint>
#include <string>

class StreamSupervisor {
 public:
  enum class State { kOff, kConnecting, kLive, kReconnecting, kFailed };
  static constexpr uint32_t kFirstRetryMs = 1000;
  static constexpr uint32_t kLongestRetryMs = 30000;

  // A connection is due at once.
  void start(uint32_t now);
  void stop();
  // True once when a connection attempt is due: the caller builds the pipeline.
  bool attempt_due(uint32_t now);
  // The platform takes the data: the pause before the next retry starts again small.
  void on_live();
  // The connection dropped or was refused: the next attempt after a pause.
  void on_error(const std::string& why, uint32_t now);
  // Nothing a retry can fix.
  void on_failed(const std::string& why);

  State state() const { return state_; }
  const char* state_name() const;
  const std::string& reason() const { return reason_; }

 private:
  State state_ = State::kOff;
  std::string reason_;
  bool attempt_pending_ = false;
  uint32_t attempt_ms_ = 0;
  uint32_t retry_pause_ms_ = kFirstRetryMs;
};
