/*
 * Builds at compile time one table that ties each ConfigRecord field to its value kind, its file
 * comment and its protocol keys, and checks that table against the protocol's key rows. The row
 * helper finds each field's name in kSettingKeys, takes the report key and command name from that
 * row, and derives report_order from the row's index; report_order() turns this into a pointer
 * array in report order. The lookups scan the table by file key or by command name. store_setting
 * and the readers reach each field through its byte offset in the record, and the row's kind
 * decides how the value text is read. A channel map also rewrites the status block's
 * channel-function codes.
 */
#include "camhub/config/settings_table.h"

#include <array>
#include <cctype>
#include <iterator>
#include <string>

#include "camhub/config/config_report.h"
#include "camhub/config/wifi.h"
#include "common/shared_field.h"
#include "common/text.h"
#include "protocol/rc_functions.h"
#include "protocol/setting_keys.h"

namespace {

using Kind = SettingKind;
using Then = FollowUp;

// A row's updateparam behaviour. The default (kNone, kNothing) fits rows that change only as part
// of a group command.
struct Command {
  Takes takes = Takes::kNone;
  FollowUp follow_up = FollowUp::kNothing;
};

// QP_KEY fills this from ConfigRecord. The name is also the string that setting_keys_index
// searches for.
struct Field {
  const char* name;
  size_t offset;
  size_t size;
};
// #field makes the file key the member's own name, so renaming a member also changes its file key
// and its protocol lookup.
#define QP_KEY(field) Field{#field, offsetof(ConfigRecord, field), sizeof(ConfigRecord::field)}

// The report key, the report's order and the command name come from the
// protocol's row of the file key; how the command reads its value must be of
// the kind that row names.
constexpr Setting row(Field field, Kind kind, const char* comment, Command command = {},
                      uint8_t StatusBlock::*status_copy = nullptr) {
  // kSettings is constexpr, so a throw reached in this function makes its initializer
  // non-constant. A missing or mismatched protocol row therefore fails the build and never reaches
  // run time.
  const size_t index = setting_keys_index(field.name);
  if (index == std::size(kSettingKeys)) throw "a setting without its protocol keys";
  const SettingKeys& keys = kSettingKeys[index];
  // Maps Takes to the protocol's value form: kNone to kNone, kValue to kEntry, and both kFlag and
  // kSwitch to kOnOff.
  const SettingValue value = command.takes == Takes::kNone    ? SettingValue::kNone
                             : command.takes == Takes::kValue ? SettingValue::kEntry
                                                              : SettingValue::kOnOff;
  if (value != keys.value) throw "a command that reads its value otherwise than the protocol says";
  // Protocol index 0 becomes report order 1, so the report follows the protocol's row order. For
  // example, the row at index 4 is reported fifth.
  const int report_order = static_cast<int>(index) + 1;
  return {field.name, kind,         field.offset,  field.size,         comment,    keys.report_key,
          report_order, keys.command, command.takes, command.follow_up, status_copy};
}

// Every setting, in the order of the written file. The report has its own
// order, the protocol's.
constexpr Setting kSettings[] = {
    row(QP_KEY(hdmi_enabled), Kind::kBool, "# Video out selection\n# 1 - use HDMI\n# 0 - use TV-out\n",
        {Takes::kFlag, Then::kSwitchVideoOutput}),
    row(QP_KEY(video_transcode_enabled), Kind::kBool, "# Video transcode enabled\n",
        {Takes::kSwitch, Then::kStopTranscoding}),
    row(QP_KEY(video_bitrate), Kind::kInt32, "# Transcoded video bitrate (bit/s)\n",
        {Takes::kValue, Then::kStopStreaming}),
    // Width and height change together, by "video_resolution".
    row(QP_KEY(video_width), Kind::kInt32, "# Transcoded video width\n"),
    row(QP_KEY(video_height), Kind::kInt32, "# Transcoded video height\n"),
    row(QP_KEY(disable_video_stream), Kind::kBool,
        "# Disable video stream to Tavrimond\n# 1 - video stream disabled\n# 0 - video stream enabled (default)\n",
        {Takes::kSwitch}),
    row(QP_KEY(video_hflip), Kind::kBool, "# Video horizontal flip\n# 1 - flipped\n# 0 - normal\n",
        {Takes::kSwitch, Then::kStopDisplay}),
    row(QP_KEY(video_vflip), Kind::kBool, "# Video vertical flip\n# 1 - flipped\n# 0 - normal\n",
        {Takes::kSwitch, Then::kStopDisplay}),
    row(QP_KEY(rc_input_enabled), Kind::kBool, "# Use RC control\n# 1 - enabled\n# 0 - disabled\n",
        {Takes::kFlag, Then::kStopRcDecoder}),
    // The two modes change together, by "rxdecoder_mode".
    row(QP_KEY(rc_input_mode), Kind::kText, "# RC1 mode\n# pwm - PWM mode\n# ppm - PPM mode\n"),
    row(QP_KEY(rc2_input_mode), Kind::kText,
        "# RC2 mode\n# sbus - Sbus mode\n# ppm - PPM mode\n# crsf - CRSF mode (ExpressLRS)\n# ibus - iBus mode (FlySky)\n"),
    row(QP_KEY(rc_input_map), Kind::kRcMap, "# RC channels mapping\n# pan,tilt,zoom... etc\n",
        {Takes::kValue, Then::kStopRcDecoder}),
    row(QP_KEY(rc_input_speed_pan), Kind::kInt32, "# RC pan speed (%)\n# 0 - 100\n", {Takes::kValue}),
    row(QP_KEY(rc_input_speed_tilt), Kind::kInt32, "# RC tilt speed (%)\n# 0 - 100\n", {Takes::kValue}),
    row(QP_KEY(rc_input_speed_dutch), Kind::kInt32, "# RC dutch speed (%)\n# 0 - 100\n", {Takes::kValue}),
    row(QP_KEY(rc_input_inverse_pan), Kind::kInt32, "# RC pan inverse\n# 0 - no\n# 1 - inverse\n",
        {Takes::kSwitch}),
    row(QP_KEY(rc_input_inverse_tilt), Kind::kInt32, "# RC tilt inverse\n# 0 - no\n# 1 - inverse\n",
        {Takes::kSwitch}),
    row(QP_KEY(rc_input_inverse_dutch), Kind::kInt32, "# RC dutch inverse\n# 0 - no\n# 1 - inverse\n",
        {Takes::kSwitch}),
    row(QP_KEY(rc_input_exp), Kind::kBool, "# RC exponential pan/tilt\n",
        {Takes::kFlag, Then::kStopRcDecoder}),
    row(QP_KEY(rc_input_abs), Kind::kBool, "# RC pan/tilt absolute\n", {Takes::kFlag}),
    // The Wi-Fi settings change together, by "wifi".
    row(QP_KEY(ap_iface), Kind::kInterface, "# Interface for Wi-Fi access point\n# disabled if empty\n"),
    row(QP_KEY(ap_ssid), Kind::kSecret, "# SSID for Wi-Fi access point\n"),
    row(QP_KEY(ap_psk), Kind::kSecret, "# Password for Wi-Fi access point\n"),
    row(QP_KEY(ap_mode), Kind::kInt32, "# Wi-Fi Access Point mode\n# 2 - 2.4GHz, 5 - 5GHz\n"),
    row(QP_KEY(ap_country), Kind::kText, "# Wi-Fi Access Point country code\n# 00, CN, US\n"),
    row(QP_KEY(ap_channel), Kind::kInt32, "# Wi-Fi Access Point channel\n# 1 - 13 for 2.4Ghz and 36 - 42 for 5Ghz\n"),
    row(QP_KEY(wifi_iface), Kind::kInterface, "# Interface for Wi-Fi network connection\n# disabled if empty\n"),
    row(QP_KEY(wifi_ssid), Kind::kSecret, "# SSID for network connection \n"),
    row(QP_KEY(wifi_psk), Kind::kSecret, "# Password for network connection \n"),
    row(QP_KEY(camera_iface), Kind::kInterface, "# Interface for DJI Osmo connection\n# disabled if empty\n"),
    row(QP_KEY(camera_ssid), Kind::kSecret, "# DJI Osmo Wi-Fi SSID \n"),
    row(QP_KEY(camera_psk), Kind::kSecret, "# DJI Osmo Wi-Fi password \n"),
    row(QP_KEY(osd_enabled), Kind::kBool, "# OSD enable \n# 1 - enabled\n# 0 - disabled\n",
        {Takes::kFlag}, &StatusBlock::display_enabled),
    // Width and height also change together, by "osd_borders"; the two
    // offsets also by "osd_offset".
    row(QP_KEY(osd_border_width), Kind::kLow8, "# OSD borders width (pixels)\n# 0 - disabled\n"),
    row(QP_KEY(osd_border_height), Kind::kLow8, "# OSD borders height (pixels)\n# 0 - disabled\n"),
    row(QP_KEY(osd_top_offset), Kind::kLow8, "# OSD top text offset (pixels)\n",
        {Takes::kValue, Then::kStopHud}),
    row(QP_KEY(osd_bottom_offset), Kind::kLow8, "# OSD bottom text offset (pixels)\n",
        {Takes::kValue, Then::kStopHud}),
    row(QP_KEY(internal_camera_enabled), Kind::kBool, "# Internal camera enable \n# 1 - enabled\n# 0 - disabled\n",
        {Takes::kFlag, Then::kStopRaspivid},
        &StatusBlock::own_camera_enabled),
    row(QP_KEY(internal_camera_fullscreen), Kind::kBool,
        "# Internal camera fullscreen \n# 1 - fullscreen\n# 0 - windowed\n",
        {Takes::kFlag, Then::kStopRaspivid}, &StatusBlock::own_camera_fullscreen),
};
#undef QP_KEY

constexpr size_t kSettingCount = std::size(kSettings);
// With the order check below, every protocol row has exactly one setting.
static_assert(std::size(kSettingKeys) == kSettingCount);

// The report's order runs 1 .. kSettingCount without a gap or a repeat.
constexpr std::array<const Setting*, kSettingCount> report_order() {
  // Slots start as nullptr so that a second setting with the same order is caught. Together with
  // the equal counts, this also proves that every slot gets filled.
  std::array<const Setting*, kSettingCount> order{};
  for (const Setting& setting : kSettings) {
    if (setting.report_order < 1 || setting.report_order > static_cast<int>(kSettingCount)) throw "report order";
    if (order[setting.report_order - 1] != nullptr) throw "report order used twice";
    order[setting.report_order - 1] = &setting;
  }
  return order;
}
constexpr std::array<const Setting*, kSettingCount> kReportOrder = report_order();

// Every text of the report is a record field or the interface list; escaped,
// a byte takes at most 6 ("\u001f"). The keys and numbers take under 1024.
constexpr size_t longest_report() {
  // Counts the raw byte sizes of the text fields. kInterface is left out because the report gives
  // it as a one-digit number, and the numeric kinds are left out for the same reason.
  size_t texts = sizeof(ConfigRecord::version);
  for (const Setting& setting : kSettings) {
    if (setting.kind == Kind::kText || setting.kind == Kind::kSecret || setting.kind == Kind::kRcMap)
      texts += setting.size;
  }
  // For example, 300 bytes of text fields give 6 × 300 + 1024 + 1024 = 3848 bytes, which must stay
  // below kConfigReportSize.
  return 6 * texts + kInterfaceListSize + 1024;
}
static_assert(longest_report() < kConfigReportSize);

// The offset comes from offsetof in QP_KEY, so this points at the setting's own member. Callers
// cast the pointer according to the kind.
char* field_bytes(ConfigRecord& record, const Setting& setting) {
  return reinterpret_cast<char*>(&record) + setting.offset;
}
const char* field_bytes(const ConfigRecord& record, const Setting& setting) {
  return reinterpret_cast<const char*>(&record) + setting.offset;
}

// The reader strips blanks around every value. A value that has blanks at an
// end only after its control characters are dropped, or after it is cut to
// its field, would change at the next save and load: they go now.
std::string_view without_outer_blanks(std::string_view text) {
  // Casts to unsigned char, because std::isspace on a negative char value is undefined.
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Copies the text cut to the field, without the blanks that the cut leaves at its end.
void store_cut_text(char* field, size_t size, std::string_view text) {
  // Keeps at most size - 1 bytes, then trims. For example, an 8-byte field and "abcdef gh" give
  // "abcdef " after the cut, and "abcdef" after the trim.
  text = without_outer_blanks(text.substr(0, size - 1));
  copy_text(field, size, text);
}

}  // namespace

std::span<const Setting> settings_table() { return kSettings; }
std::span<const Setting* const> settings_in_report_order() { return kReportOrder; }

// Exact, case-sensitive linear scan over the rows in file order.
const Setting* find_setting(std::string_view name) {
  for (const Setting& setting : kSettings) {
    if (name == setting.name) return &setting;
  }
  return nullptr;
}

const Setting* find_setting_command(std::string_view command) {
  for (const Setting& setting : kSettings) {
    // Rows without a command hold nullptr, so the null check has to come before the comparison.
    if (setting.command != nullptr && command == setting.command) return &setting;
  }
  return nullptr;
}

void store_setting(const Setting& setting, const char* value, ConfigRecord& record, StatusBlock& status) {
  char* field = field_bytes(record, setting);
  // Text values lose their control characters here as they do at every save,
  // so what is in memory (and reported) is what the next save writes.
  const std::string clean = without_control_characters(value);
  const std::string_view text = without_outer_blanks(clean);
  // The text and the number are both derived from the same value, and the kind picks one. The
  // number is parsed from the raw value, not from the cleaned text.
  const int32_t number = parse_int32(value);
  switch (setting.kind) {
    case Kind::kBool:
      // Any non-zero number is stored as 1; for example, "7" gives 1 and "0" gives 0.
      store_field(*reinterpret_cast<uint8_t*>(field), number != 0 ? 1 : 0);
      break;
    case Kind::kInt32:
      store_field(*reinterpret_cast<int32_t*>(field), number);
      break;
    case Kind::kLow8:
      // Only the low 8 bits are kept; for example, 300 stores 44.
      store_field(*reinterpret_cast<uint8_t*>(field), static_cast<uint8_t>(number));
      break;
    case Kind::kText:
    case Kind::kInterface:
      store_cut_text(field, setting.size, text);
      break;
    case Kind::kSecret: {
      // The value is cut to size - 1 bytes first, then every double quote in it is removed, not
      // only an outer pair. The result can therefore be shorter than the cut.
      std::string unquoted(text.substr(0, setting.size - 1));
      std::erase(unquoted, '"');
      copy_text(field, setting.size, unquoted);
      break;
    }
    case Kind::kRcMap:
      store_cut_text(field, setting.size, text);
      // The channel table is built from the stored, already cut text, so it matches what the field
      // holds.
      rebuild_rc_map({field, field_length(field, setting.size)}, status);
      break;
  }
}

void store_setting_flag(const Setting& setting, bool on, ConfigRecord& record) {
  // Writes a single byte directly and parses no text, so it fits only the one-byte kBool fields.
  store_field(*reinterpret_cast<uint8_t*>(field_bytes(record, setting)), on ? 1 : 0);
}

int32_t setting_number(const Setting& setting, const ConfigRecord& record) {
  const char* field = field_bytes(record, setting);
  // Every numeric kind other than kInt32 is one byte wide (kBool, kLow8), so it is read as uint8_t
  // and widened.
  if (setting.kind == Kind::kInt32) return load_field(*reinterpret_cast<const int32_t*>(field));
  return load_field(*reinterpret_cast<const uint8_t*>(field));
}

std::string_view setting_text(const Setting& setting, const ConfigRecord& record) {
  const char* field = field_bytes(record, setting);
  // The view points into the record. It stays valid only while the record lives, and it shows any
  // later change to the field.
  return {field, field_length(field, setting.size)};
}

void rebuild_rc_map(std::string_view map_text, StatusBlock& status) {
  std::array<uint8_t, kRcChannels> codes;
  // Channels that the map does not reach are reset to kNoRcFunction, so they do not keep earlier
  // codes.
  codes.fill(kNoRcFunction);
  size_t channel = 0;
  size_t start = 0;
  // Pieces are split at commas. For example, "pan,,tilt" maps "pan", "" and "tilt" to channels 0
  // to 2, and names past kRcChannels are ignored. Empty text gives one empty name for channel 0.
  while (channel < kRcChannels) {
    size_t comma = map_text.find(',', start);
    codes[channel++] = rc_function_code(map_text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // The whole table is built first, then each entry is written to the status block.
  for (size_t i = 0; i < kRcChannels; ++i) store_field(status.channel_functions[i], codes[i]);
}

std::string without_control_characters(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // Drops tab, CR and LF along with the other control bytes, but keeps bytes from 0x80 upward,
    // such as UTF-8 sequences.
    if (byte >= 0x20 && byte != 0x7F) clean += c;
  }
  return clean;
}
