/*
 * Keeps the latest state camhub reported and renders it as the dashboard's text lines. apply
 * stores each decoded message in an optional member and counts frames and video bytes, while note
 * keeps a bounded list of free-text lines. lines reads all of it and prints a placeholder for
 * anything not yet received, and it hides tracking and histograms older than kStaleMs. Both apply
 * and lines take now in milliseconds, and recording time and staleness are differences of those
 * values, so they must come from one clock.
 */
#include "tools/dashboard_view.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

namespace {

// Formats into a 256-byte buffer, so a longer line is cut at 255 characters; callers pass plain
// numbers and C strings.
template <class... Args>
std::string format(const char* pattern, Args... args) {
  char line[256];
  std::snprintf(line, sizeof line, pattern, args...);
  return line;
}

// Falls back to the raw code when no name is known, so an unnamed code 7 shows as #7.
std::string or_code(std::string_view name, unsigned code) {
  return name.empty() ? format("#%u", code) : std::string(name);
}

// Stays absent until the first link report, so the state shows as ?.
const char* link_text(const std::optional<bool>& connected) {
  if (!connected) return "?";
  return *connected ? "connected" : "disconnected";
}

// Splits the seconds into hours, minutes and seconds: 3725 gives 01:02:05, and hours past 99 just
// widen the field.
std::string clock_text(uint32_t seconds) { return format("%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60); }

}  // namespace

void DashboardView::apply(const ReceivedFrame& frame, uint32_t now) {
  // Every decoded frame counts, including kinds the dashboard ignores.
  ++messages_;
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, VideoMessage>) {
          ++video_datagrams_;
          video_bytes_ += m.bytes;
        } else if constexpr (std::is_same_v<T, LinkMessage>) {
          (m.source == 0 ? telemetry_ : video_) = m.connected;
        } else if constexpr (std::is_same_v<T, SystemMessage>) {
          system_ = m;
        } else if constexpr (std::is_same_v<T, VersionMessage>) {
          version_ = m;
        } else if constexpr (std::is_same_v<T, AnglesMessage>) {
          angles_ = m;
        } else if constexpr (std::is_same_v<T, OrientationLockMessage>) {
          orientation_locked_ = m.locked;
        } else if constexpr (std::is_same_v<T, SettingsMessage>) {
          settings_ = m;
        } else if constexpr (std::is_same_v<T, ModeMessage>) {
          mode_ = m;
        } else if constexpr (std::is_same_v<T, RecordingMessage>) {
          // A start time is taken only on the transition from stopped or unknown to running, so
          // repeated running reports keep the original start for the REC clock.
          const bool was_recording = recording_ && !recording_->stopped;
          if (!m.stopped && !was_recording) recording_since_ = now;
          recording_ = m;
        } else if constexpr (std::is_same_v<T, HistogramMessage>) {
          histogram_ = m;
          // The arrival time lets lines drop the histogram, and likewise the tracking box below,
          // once no fresh report came within kStaleMs.
          histogram_at_ = now;
        } else if constexpr (std::is_same_v<T, TrackingMessage>) {
          tracking_ = m;
          tracking_at_ = now;
        } else if constexpr (std::is_same_v<T, RcMessage>) {
          rc_ = m;
        } else if constexpr (std::is_same_v<T, JsonMessage> || std::is_same_v<T, OtherMessage>) {
          // JSON replies and unrecognised messages go to the recent-lines list as text.
          note(describe_message(m));
        }
        // Attitude in hundredths repeats the angles; the 13, 16 and 20
        // reports carry values the dashboard has no place for.
      },
      frame.message);
}

void DashboardView::note(std::string line) {
  // The oldest lines are dropped so that at most kRecentLines remain.
  recent_.push_back(std::move(line));
  while (recent_.size() > kRecentLines) recent_.pop_front();
}

std::vector<std::string> DashboardView::lines(uint32_t now) const {
  std::vector<std::string> out;
  std::string title = "Quelvarin Pocket viewer";
  if (version_) title += format("   camhub %u.%u.%u", version_->major, version_->minor, version_->patch);
  title += format("   messages %u", messages_);
  out.push_back(title);

  // Video volume is shown in whole kB, so 1500 bytes reads as 1.
  std::string links = format("Links     telemetry %s   video %s (%llu datagrams, %llu kB)", link_text(telemetry_),
                             link_text(video_), static_cast<unsigned long long>(video_datagrams_),
                             static_cast<unsigned long long>(video_bytes_ / 1024));
  out.push_back(links);
  if (system_) {
    const int rc = system_->rc_state;
    out.push_back(format("System    clients %u   access point %s   HDMI %s   telemetry link %s   RC %s",
                         system_->clients, system_->flags & 0x02 ? "on" : "off", system_->flags & 0x04 ? "on" : "off",
                         system_->flags & 0x10 ? "up" : "down", or_code(rc_state_name(rc), rc).c_str()));
  } else {
    out.push_back("System    ?");
  }

  std::string gimbal = "Gimbal    ";
  gimbal += angles_ ? format("C %d deg   A %d deg   B %d deg", angles_->c, angles_->a, angles_->b) : "?";
  if (orientation_locked_) gimbal += *orientation_locked_ ? "   orientation locked" : "   orientation free";
  out.push_back(gimbal);

  std::string camera = "Camera    ";
  if (mode_) camera += or_code(camera_mode_name(mode_->mode), mode_->mode) + "   ";
  if (settings_) {
    camera += format("%s @ %d fps   ", or_code(resolution_name(settings_->resolution), settings_->resolution).c_str(),
                     frame_rate_value(settings_->frame_rate));
  }
  if (recording_ && !recording_->stopped) {
    // camhub's own count only moves when the camera's state byte changes;
    // the viewer's clock since the first recording report is shown beside it.
    camera += format("REC %s (camhub %ds, state %d)", clock_text((now - recording_since_) / 1000).c_str(),
                     recording_->seconds, recording_->state);
  } else if (recording_) {
    camera += "stopped";
  }
  // This holds only when no camera report of any of the three kinds has arrived yet.
  if (!mode_ && !settings_ && !recording_) camera += "?";
  out.push_back(camera);

  if (settings_) {
    // An ISO value of 0 is shown as auto, and an empty shutter text as ?.
    const int iso = iso_value(settings_->iso);
    const std::string shutter(shutter_text(settings_->shutter_code).view());
    out.push_back(format("Exposure  %s   ISO %s   shutter %s   f/%.2f   EV %+.1f",
                         or_code(exposure_mode_name(settings_->exposure_mode), settings_->exposure_mode).c_str(),
                         iso == 0 ? "auto" : std::to_string(iso).c_str(), shutter.empty() ? "?" : shutter.c_str(),
                         settings_->word_17 / 100.0, settings_->ev_x10 / 10.0));
    out.push_back(format("Image     WB %s   colour %s   photo %s",
                         or_code(white_balance_name(settings_->white_balance), settings_->white_balance).c_str(),
                         or_code(colour_name(settings_->colour), settings_->colour).c_str(),
                         or_code(photo_format_name(settings_->photo_format), settings_->photo_format).c_str()));
  } else {
    out.push_back("Exposure  ?");
    out.push_back("Image     ?");
  }

  // Unsigned subtraction keeps the age right across a wrap of the millisecond clock; coordinates
  // print as fractions of 65535.
  if (tracking_ && now - tracking_at_ <= kStaleMs) {
    out.push_back(format("Tracking  %s   x %.2f  y %.2f  w %.2f  h %.2f", tracking_->active ? "active" : "lost",
                         tracking_->x / 65535.0, tracking_->y / 65535.0, tracking_->width / 65535.0,
                         tracking_->height / 65535.0));
  } else {
    out.push_back("Tracking  off");
  }

  if (rc_) {
    // RC1 fills channels 1-16, RC2 (an SBus receiver) 17-32: show the first
    // eight of the input that carries values.
    const auto& values = rc_->channels;
    // Example: if all of channels 1-16 are zero and channel 20 reads 1500, channels 17-24 are
    // shown; if any of 1-16 is nonzero, or every channel is zero, channels 1-8 are shown.
    const bool rc2_only = std::all_of(values.begin(), values.begin() + 16, [](uint16_t v) { return v == 0; }) &&
                          std::any_of(values.begin() + 16, values.end(), [](uint16_t v) { return v != 0; });
    const size_t first = rc2_only ? 16 : 0;
    std::string channels;
    for (size_t i = first; i < first + 8; ++i) channels += format(" %4u", values[i]);
    out.push_back(format("RC        %s   channels %zu-%zu:", or_code(rc_state_name(rc_->state), rc_->state).c_str(),
                         first + 1, first + 8) +
                  channels);
  } else {
    out.push_back("RC        no channel report");
  }
  // Shown only once the dashboard has read them from the status block.
  if (rc_status_line_) out.push_back("RC status \"" + *rc_status_line_ + "\"");
  if (!rc_link_.empty()) out.push_back("RC link   " + rc_link_);

  if (histogram_ && now - histogram_at_ <= kStaleMs) {
    // The peak bin sets the full height, and the peak is never below 1.
    const unsigned peak = std::max(1u, static_cast<unsigned>(*std::max_element(histogram_->bins.begin(),
                                                                                histogram_->bins.end())));
    out.push_back("Histogram");
    // Rows are drawn top down, and a bin marks row r when bin * kHistogramRows > r * peak. So the
    // peak bin fills every row and an empty bin none, and with a peak of 200 a bin of 100 fills
    // the lower half.
    for (int row = kHistogramRows - 1; row >= 0; --row) {
      std::string bar = "  |";
      for (uint8_t bin : histogram_->bins) bar += bin * kHistogramRows > static_cast<unsigned>(row) * peak ? '#' : ' ';
      out.push_back(bar + "|");
    }
  } else {
    out.push_back("Histogram off");
  }

  // A blank line separates the state from the recent notes.
  out.push_back("");
  for (const auto& line : recent_) out.push_back(line);
  return out;
}
