/*
 * Renders a StatusBlock as text: indented name and value lines under bracketed headings, plus a
 * short summary of the receiver's link report. format_status_block walks the block section by
 * section and hands each value to a Report, which printf-formats it into fixed buffers and appends
 * one aligned line. Small helpers turn text fields into quoted, escaped strings, time stamps into
 * ages, flags into yes or no, byte arrays into space-separated numbers and direction bits into
 * words. rc_link_text reads its fields through load_field and returns nothing when the link report
 * is missing or stale.
 */
#include "tools/status_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "common/clock.h"
#include "common/shared_field.h"
#include "protocol/rc_functions.h"
#include "common/text.h"
#include "wire/client_wire.h"

namespace {

// Collects the whole report in one string; take() moves it out, so the Report is finished with
// after that call.
class Report {
 public:
  // A blank line goes before every heading except the first, separating the sections.
  void heading(const char* title) { text_ += std::string(text_.empty() ? "" : "\n") + "[" + title + "]\n"; }

  // The format attribute uses indices 3 and 4 because the implicit this counts as argument 1,
  // letting the compiler check each call's arguments against its pattern.
  __attribute__((format(printf, 3, 4))) void field(const char* name, const char* pattern, ...) {
    // A value longer than 511 characters is cut short by vsnprintf rather than overflowing the
    // buffer.
    char value[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(value, sizeof value, pattern, args);
    va_end(args);
    char line[600];
    // The name is padded to 26 columns so values line up, e.g. "  clients" followed by spaces up
    // to column 28, then "3".
    std::snprintf(line, sizeof line, "  %-26s %s\n", name, value);
    text_ += line;
  }

  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

// A text field in quotes, with quotes and backslashes escaped and anything
// unprintable shown as \xNN.
template <size_t N>
std::string quoted(const char (&field)[N]) {
  std::string out = "\"";
  for (char c : field_text(field)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Zero means no event; otherwise the age comes from unsigned 32-bit subtraction, so a clock wrap
// still gives the right difference: time 4294967000 and now 704 give 1000 ms, shown as "1.0 s
// ago".
std::string time_text(uint32_t time, uint32_t now) {
  if (time == 0) return "0 (none)";
  char text[64];
  std::snprintf(text, sizeof text, "%u (%.1f s ago)", time, static_cast<uint32_t>(now - time) / 1000.0);
  return text;
}

// Values other than 0 and 1 print as "other", without the number itself.
const char* yes_no(uint8_t flag) { return flag == 0 ? "0 (no)" : flag == 1 ? "1 (yes)" : "other"; }

std::string list(const uint8_t* bytes, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i != 0) out += ' ';
    out += std::to_string(bytes[i]);
  }
  return out;
}

// Two bits per axis: bit 0 means above, bit 1 below, and both set prints "both?". The caller
// shifts by 2 for tilt, so 0x06 reads as pan below, tilt above.
const char* direction(unsigned bits) {
  switch (bits & 3) {
    case 1: return "above";
    case 2: return "below";
    case 0: return "centre";
    default: return "both?";
  }
}

}  // namespace

// Fields are read with plain loads, unlike rc_link_text; statusview passes a memcpy snapshot so
// that one screen is consistent with itself.
std::string format_status_block(const StatusBlock& b, uint32_t now) {
  Report r;
  r.heading("Identity and links");
  r.field("title", "%s", quoted(b.title).c_str());
  r.field("version line", "%s", quoted(b.version_line).c_str());
  r.field("clients", "%u", b.client_count);
  r.field("telemetry connected", "%s", yes_no(b.telemetry_connected));
  r.field("video connected", "%s", yes_no(b.video_connected));
  r.field("telemetry status", "%s", quoted(b.telemetry_status).c_str());
  r.field("video status", "%s", quoted(b.video_status).c_str());

  r.heading("Gimbal");
  r.field("angles C / A / B", "%d / %d / %d deg", b.gimbal_angle_c, b.gimbal_angle_a, b.gimbal_angle_b);
  r.field("gimbal flag", "%u", b.gimbal_flag);
  r.field("orientation locked", "%s", yes_no(b.orientation_locked));

  r.heading("Camera");
  r.field("mode", "%u %s", b.camera_mode, quoted(b.camera_mode_name).c_str());
  r.field("recording state", "%u", b.recording_state);
  r.field("last recording state", "%u", b.last_recording_state);
  r.field("recording change time", "%s", time_text(b.recording_change_time, now).c_str());
  r.field("recording time", "%u ms", b.recording_time);
  r.field("flags 629 / 631 / 633", "%u / %u / %u", b.camera_flag_1, b.camera_flag_2, b.camera_flag_3);
  r.field("value 630", "%u", b.camera_value_1);

  r.heading("Camera settings");
  r.field("exposure mode", "%u %s", b.exposure_mode, quoted(b.exposure_mode_name).c_str());
  r.field("resolution", "%u %s %ux%u", b.resolution_code, quoted(b.resolution_name).c_str(), b.video_width,
          b.video_height);
  r.field("frame rate", "code %u, %u fps", b.frame_rate_code, b.frame_rate);
  r.field("white balance", "%u %s", b.white_balance_code, quoted(b.white_balance_name).c_str());
  r.field("ISO", "%u (code %u)", b.iso, b.iso_code);
  r.field("shutter", "code 0x%06X %s", b.shutter_code, quoted(b.shutter_text).c_str());
  r.field("exposure compensation", "%+.1f (code %u)", b.ev, b.ev_code);
  r.field("colour", "%u %s", b.colour_code, quoted(b.colour_name).c_str());
  r.field("photo format", "%u %s", b.photo_format_code, quoted(b.photo_format_name).c_str());
  r.field("value 718", "%u", b.settings_value_1);
  r.field("value 720", "%.2f", b.settings_value_2);
  r.field("value 728", "%u", b.settings_value_3);
  r.field("value 736", "%u", b.settings_value_4);
  r.field("report bytes 789-794", "%s", list(b.report_bytes, sizeof b.report_bytes).c_str());
  r.field("mode report words", "%u %u %u", b.mode_report_words[0], b.mode_report_words[1], b.mode_report_words[2]);
  r.field("mode report value", "%u", b.mode_report_value);

  r.heading("58-byte report");
  r.field("bytes 821-825", "%s", list(b.report58_bytes, sizeof b.report58_bytes).c_str());
  r.field("values 832 / 840 / 848", "%.2f / %.4f / %.4f", b.report58_values[0], b.report58_values[1],
          b.report58_values[2]);
  r.field("flag 856", "%u", b.report58_flag);

  r.heading("Tracking and histogram");
  r.field("tracking active", "%s", yes_no(b.tracking_active));
  r.field("tracking rectangle", "x %.3f  y %.3f  w %.3f  h %.3f", b.tracking_rect[0], b.tracking_rect[1],
          b.tracking_rect[2], b.tracking_rect[3]);
  r.field("tracking report time", "%s", time_text(b.tracking_report_time, now).c_str());
  r.field("histogram report time", "%s", time_text(b.histogram_report_time, now).c_str());
  // Each row prints 16 histogram bins starting at `row`, so the row starting at 32 is named
  // "histogram 32-47".
  for (size_t row = 0; row < kHistogramSize; row += 16) {
    char name[32];
    std::snprintf(name, sizeof name, "histogram %zu-%zu", row, row + 15);
    r.field(name, "%s", list(b.histogram + row, 16).c_str());
  }

  r.heading("Display and focus");
  r.field("display enabled", "%s", yes_no(b.display_enabled));
  r.field("own camera enabled", "%s", yes_no(b.own_camera_enabled));
  r.field("own camera full screen", "%s", yes_no(b.own_camera_fullscreen));
  r.field("focus point", "x %.3f  y %.3f", b.focus_x, b.focus_y);

  r.heading("RC receiver");
  const std::string_view state = rc_state_name(b.rc_input_state);
  // An empty name from rc_state_name prints as "(unknown)" beside the number.
  r.field("input state", "%u %s", b.rc_input_state, std::string(state.empty() ? "(unknown)" : state).c_str());
  r.field("status line", "%s", quoted(b.rc_status).c_str());
  r.field("activity time", "%s", time_text(b.rc_activity_time, now).c_str());
  r.field("channel display", "%s", yes_no(b.channel_display));
  r.field("switch", "%s", yes_no(b.rc_switch));
  r.field("directions", "0x%02X (pan %s, tilt %s)", b.rc_directions, direction(b.rc_directions),
          direction(b.rc_directions >> 2));
  r.field("link report", "%s", time_text(b.rc_link_time, now).c_str());
  // The active antenna is stored counting from zero and shown counting from one.
  r.field("link uplink", "RSSI %d / %d dBm (antenna %u), LQ %u %%, SNR %d dB", b.rc_uplink_rssi_1,
          b.rc_uplink_rssi_2, b.rc_active_antenna + 1u, b.rc_uplink_link_quality, b.rc_uplink_snr);
  r.field("link downlink", "RSSI %d dBm, LQ %u %%, SNR %d dB", b.rc_downlink_rssi, b.rc_downlink_link_quality,
          b.rc_downlink_snr);
  r.field("link RF mode, power", "%u, power code %u", b.rc_rf_mode, b.rc_tx_power);
  for (size_t channel = 0; channel < kRcChannels; ++channel) {
    char name[32];
    std::snprintf(name, sizeof name, "channel %zu", channel + 1);
    const uint8_t function = b.channel_functions[channel];
    const std::string_view function_name = rc_function_name(function);
    // An unassigned channel shows "-", a function with no name shows its number, and any other
    // function shows its name; each temporary string lives until the end of the full expression,
    // so its c_str pointer stays valid for the call.
    r.field(name, "%5u  %s", b.channel_values[channel],
            function == kNoRcFunction ? "-" : function_name.empty() ? std::to_string(function).c_str()
                                                                    : std::string(function_name).c_str());
  }
  // Every function index below kRcFunctions is listed, including ones that no channel drives, with
  // its raw value, signed position and proportion.
  for (size_t function = 0; function < kRcFunctions; ++function) {
    char name[32];
    std::snprintf(name, sizeof name, "function %zu", function);
    const std::string function_name(rc_function_name(static_cast<uint8_t>(function)));
    r.field(name, "%-22s raw %5u  position %+.3f  proportion %.3f", function_name.c_str(),
            b.function_raw_values[function], b.function_positions[function], b.function_proportions[function]);
  }

  r.heading("Command mailbox");
  r.field("waiting command", "%s", quoted(b.mailbox).c_str());
  return r.take();
}

// Each field is read through load_field, unlike format_status_block. A link time of zero means no
// report has come yet, and a report older than kFreshMs by elapsed_ms is treated as none.
std::string rc_link_text(const StatusBlock& block, uint32_t now) {
  constexpr uint32_t kFreshMs = 1500;
  const uint32_t time = load_field(block.rc_link_time);
  if (time == 0 || elapsed_ms(time, now) > kFreshMs) return "";
  // RSSI is negative dBm: the nearer zero, the better.
  const int rssi = std::max<int>(load_field(block.rc_uplink_rssi_1), load_field(block.rc_uplink_rssi_2));
  char text[64];
  std::snprintf(text, sizeof text, "RSSI %d dBm  LQ %u %%", rssi, load_field(block.rc_uplink_link_quality));
  return text;
}
