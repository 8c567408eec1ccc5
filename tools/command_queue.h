// Paces a viewer's JSON commands. camhub keeps a single waiting command and
// its mailbox thread takes it out every 50 ms, busy for 200 ms or more on some
// commands (exposure point, configuration changes); a command that arrives
// while the previous one still waits replaces it. So commands leave one at a
// time, kSpacingMs apart. Nothing leaves before camhub has answered the hello
// with its first message: before that it would be lost, as would a command
// sent while camhub is still starting.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

class CommandQueue {
 public:
  void push(std::string json) { waiting_.push_back(std::move(json)); }
  // The first message from camhub has arrived: commands may leave.
  void camhub_answered() { answered_ = true; }
  // The next command when its time has come, else nothing.
  std::optional<std::string> take_due(uint32_t now);
  // Milliseconds until take_due has something; kNothingWaiting when empty or
  // while camhub has not answered.
  uint32_t until_due(uint32_t now) const;

  static constexpr uint32_t kSpacingMs = 300;
  static constexpr uint32_t kNothingWaiting = UINT32_MAX;

 private:
  std::deque<std::string> waiting_;
  bool answered_ = false;
  bool sent_any_ = false;
  uint32_t last_sent_ms_ = 0;
};
