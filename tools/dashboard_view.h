// What the viewer's dashboard knows and shows: the latest of every message
// camhub sent, rendered as plain text lines that the terminal code draws.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "wire/client_wire.h"

class DashboardView {
 public:
  void apply(const ReceivedFrame& frame, uint32_t now);
  // A line about something the viewer did itself ("sent {...}").
  void note(std::string line);
  // The RC status line of the status block ("RC waiting center 2"), where
  // the viewer can read the block.
  void rc_status_line(std::string text) { rc_status_line_ = std::move(text); }
  // The receiver's link report (rc_link_text), empty when there is none.
  void rc_link(std::string text) { rc_link_ = std::move(text); }
  // The screen as text lines, without newlines.
  std::vector<std::string> lines(uint32_t now) const;

  // Tracking and histogram reports older than this are shown as gone.
  static constexpr uint32_t kStaleMs = 3000;
  static constexpr int kHistogramRows = 6;
  static constexpr size_t kRecentLines = 4;

 private:
  std::optional<bool> telemetry_, video_;
  std::optional<SystemMessage> system_;
  std::optional<VersionMessage> version_;
  std::optional<AnglesMessage> angles_;
  std::optional<bool> orientation_locked_;
  std::optional<SettingsMessage> settings_;
  std::optional<ModeMessage> mode_;
  std::optional<RecordingMessage> recording_;
  uint32_t recording_since_ = 0;  // this viewer's own clock of the current recording
  std::optional<HistogramMessage> histogram_;
  uint32_t histogram_at_ = 0;
  std::optional<TrackingMessage> tracking_;
  uint32_t tracking_at_ = 0;
  std::optional<RcMessage> rc_;
  std::optional<std::string> rc_status_line_;
  std::string rc_link_;
  uint64_t video_datagrams_ = 0, video_bytes_ = 0;
  uint32_t messages_ = 0;
  std::deque<std::string> recent_;
};
