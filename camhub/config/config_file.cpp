#include "camhub/config/config_file.h"

#include <ini.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "camhub/config/rc_functions.h"
#include "common/shared_field.h"
#include "common/text.h"
#include "common/log.h"

namespace {

enum class Kind {
  kBool,    // decimal integer, stored as 1 when not zero
  kInt32,   // decimal integer
  kLow8,    // decimal integer, low 8 bits kept
  kText,    // text, cut to its field
  kSecret,  // SSID or passphrase: written between double quotes, which the load removes
  kRcMap,   // text; the channel-function table follows it
};

struct ConfigKey {
  const char* name;     // the key in the file, also the field's name
  Kind kind;
  size_t offset;        // of the field in ConfigRecord
  size_t size;          // of the field
  const char* comment;  // the lines written before the setting, each ended by '\n'
};

#define QP_KEY(field, kind, comment) \
  ConfigKey { #field, kind, offsetof(ConfigRecord, field), sizeof(ConfigRecord::field), comment }

// Every setting, in the order of the written file.
constexpr ConfigKey kKeys[] = {
    QP_KEY(hdmi_enabled, Kind::kBool, "# Video out selection\n# 1 - use HDMI\n# 0 - use TV-out\n"),
    QP_KEY(video_transcode_enabled, Kind::kBool, "# Video transcode enabled\n"),
    QP_KEY(video_bitrate, Kind::kInt32, "# Transcoded video bitrate (bit/s)\n"),
    QP_KEY(video_width, Kind::kInt32, "# Transcoded video width\n"),
    QP_KEY(video_height, Kind::kInt32, "# Transcoded video height\n"),
    QP_KEY(disable_video_stream, Kind::kBool,
           "# Disable video stream to Tavrimond\n# 1 - video stream disabled\n# 0 - video stream enabled (default)\n"),
    QP_KEY(video_hflip, Kind::kBool, "# Video horizontal flip\n# 1 - flipped\n# 0 - normal\n"),
    QP_KEY(video_vflip, Kind::kBool, "# Video vertical flip\n# 1 - flipped\n# 0 - normal\n"),
    QP_KEY(rc_input_enabled, Kind::kBool, "# Use RC control\n# 1 - enabled\n# 0 - disabled\n"),
    QP_KEY(rc_input_mode, Kind::kText, "# RC1 mode\n# pwm - PWM mode\n# ppm - PPM mode\n"),
    QP_KEY(rc2_input_mode, Kind::kText,
           "# RC2 mode\n# sbus - Sbus mode\n# ppm - PPM mode\n# crsf - CRSF mode (ExpressLRS)\n# ibus - iBus mode (FlySky)\n"),
    QP_KEY(rc_input_map, Kind::kRcMap, "# RC channels mapping\n# pan,tilt,zoom... etc\n"),
    QP_KEY(rc_input_speed_pan, Kind::kInt32, "# RC pan speed (%)\n# 0 - 100\n"),
    QP_KEY(rc_input_speed_tilt, Kind::kInt32, "# RC tilt speed (%)\n# 0 - 100\n"),
    QP_KEY(rc_input_speed_dutch, Kind::kInt32, "# RC dutch speed (%)\n# 0 - 100\n"),
    QP_KEY(rc_input_inverse_pan, Kind::kInt32, "# RC pan inverse\n# 0 - no\n# 1 - inverse\n"),
    QP_KEY(rc_input_inverse_tilt, Kind::kInt32, "# RC tilt inverse\n# 0 - no\n# 1 - inverse\n"),
    QP_KEY(rc_input_inverse_dutch, Kind::kInt32, "# RC dutch inverse\n# 0 - no\n# 1 - inverse\n"),
    QP_KEY(rc_input_exp, Kind::kBool, "# RC exponential pan/tilt\n"),
    QP_KEY(rc_input_abs, Kind::kBool, "# RC pan/tilt absolute\n"),
    QP_KEY(ap_iface, Kind::kText, "# Interface for Wi-Fi access point\n# disabled if empty\n"),
    QP_KEY(ap_ssid, Kind::kSecret, "# SSID for Wi-Fi access point\n"),
    QP_KEY(ap_psk, Kind::kSecret, "# Password for Wi-Fi access point\n"),
    QP_KEY(ap_mode, Kind::kInt32, "# Wi-Fi Access Point mode\n# 2 - 2.4GHz, 5 - 5GHz\n"),
    QP_KEY(ap_country, Kind::kText, "# Wi-Fi Access Point country code\n# 00, CN, US\n"),
    QP_KEY(ap_channel, Kind::kInt32, "# Wi-Fi Access Point channel\n# 1 - 13 for 2.4Ghz and 36 - 42 for 5Ghz\n"),
    QP_KEY(wifi_iface, Kind::kText, "# Interface for Wi-Fi network connection\n# disabled if empty\n"),
    QP_KEY(wifi_ssid, Kind::kSecret, "# SSID for network connection \n"),
    QP_KEY(wifi_psk, Kind::kSecret, "# Password for network connection \n"),
    QP_KEY(camera_iface, Kind::kText, "# Interface for DJI Osmo connection\n# disabled if empty\n"),
    QP_KEY(camera_ssid, Kind::kSecret, "# DJI Osmo Wi-Fi SSID \n"),
    QP_KEY(camera_psk, Kind::kSecret, "# DJI Osmo Wi-Fi password \n"),
    QP_KEY(osd_enabled, Kind::kBool, "# OSD enable \n# 1 - enabled\n# 0 - disabled\n"),
    QP_KEY(osd_border_width, Kind::kLow8, "# OSD borders width (pixels)\n# 0 - disabled\n"),
    QP_KEY(osd_border_height, Kind::kLow8, "# OSD borders height (pixels)\n# 0 - disabled\n"),
    QP_KEY(osd_top_offset, Kind::kLow8, "# OSD top text offset (pixels)\n"),
    QP_KEY(osd_bottom_offset, Kind::kLow8, "# OSD bottom text offset (pixels)\n"),
    QP_KEY(internal_camera_enabled, Kind::kBool, "# Internal camera enable \n# 1 - enabled\n# 0 - disabled\n"),
    QP_KEY(internal_camera_fullscreen, Kind::kBool,
           "# Internal camera fullscreen \n# 1 - fullscreen\n# 0 - windowed\n"),
};
#undef QP_KEY

constexpr const char* kFileHeader = "# Quelvarin config file\r\n\r\n";

// An empty map names 32 empty entries, one per RC channel.
constexpr std::string_view kDefaultRcMap = ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,";
static_assert(kDefaultRcMap.size() == kRcChannels - 1);

const ConfigKey* find_key(std::string_view name) {
  for (const ConfigKey& key : kKeys) {
    if (name == key.name) return &key;
  }
  return nullptr;
}

char* field_bytes(ConfigRecord& record, const ConfigKey& key) { return reinterpret_cast<char*>(&record) + key.offset; }

const char* field_bytes(const ConfigRecord& record, const ConfigKey& key) {
  return reinterpret_cast<const char*>(&record) + key.offset;
}

// The reader strips blanks around every value. A value that has blanks at an
// end only after its control characters are dropped, or after it is cut to
// its field, would change at the next save and load: they go now.
std::string_view without_outer_blanks(std::string_view text) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

void trim_cut_end(char* field, size_t size) {
  size_t length = field_length(field, size);
  while (length > 0 && std::isspace(static_cast<unsigned char>(field[length - 1]))) field[--length] = '\0';
}

void store_setting(const ConfigKey& key, const char* value, ConfigRecord& record, StatusBlock& status) {
  char* field = field_bytes(record, key);
  // Text values lose their control characters here as they do at every save,
  // so what is in memory (and reported) is what the next save writes.
  const std::string clean = without_control_characters(value);
  const std::string_view text = without_outer_blanks(clean);
  switch (key.kind) {
    case Kind::kBool:
      *reinterpret_cast<uint8_t*>(field) = parse_int32(value) != 0 ? 1 : 0;
      break;
    case Kind::kInt32:
      *reinterpret_cast<int32_t*>(field) = parse_int32(value);
      break;
    case Kind::kLow8:
      *reinterpret_cast<uint8_t*>(field) = static_cast<uint8_t>(parse_int32(value));
      break;
    case Kind::kText:
      copy_text(field, key.size, text);
      trim_cut_end(field, key.size);
      break;
    case Kind::kSecret: {
      copy_text(field, key.size, text);
      char* end = field + field_length(field, key.size);
      std::fill(std::remove(field, end, '"'), end, '\0');
      break;
    }
    case Kind::kRcMap:
      copy_text(field, key.size, text);
      trim_cut_end(field, key.size);
      rebuild_rc_map({field, field_length(field, key.size)}, status);
      break;
  }
}

struct LoadTarget {
  ConfigRecord& record;
  StatusBlock& status;
};

// Settings are only read before the first section line; names are matched
// exactly. Returning 0 marks the line as rejected, which only skips it.
int on_setting(void* user, const char* section, const char* name, const char* value) {
  auto& target = *static_cast<LoadTarget*>(user);
  if (section[0] != '\0') return 0;
  const ConfigKey* key = find_key(name);
  if (key == nullptr) return 0;
  store_setting(*key, value, target.record, target.status);
  return 1;
}

// The parser reads a line in pieces of at most num - 1 characters and would take
// the rest of an over-long line as a line of its own: a long SSID could then
// carry a setting ("...hdmi_enabled=1") or, starting with a blank, replace the
// SSID as a continuation. Handing over only the first piece and dropping the
// rest of the line cuts such a value instead. The piece is read byte by byte
// so that its end is known even when it holds a NUL (what a power cut can
// leave in a file): the parser then sees the line up to the NUL, and the next
// line stays a line of its own.
char* read_line_piece(char* piece, int num, void* stream) {
  auto* file = static_cast<FILE*>(stream);
  int length = 0;
  int c = EOF;
  while (length < num - 1 && (c = std::fgetc(file)) != EOF) {
    piece[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (length == 0) return nullptr;
  piece[length] = '\0';
  if (c != '\n' && c != EOF) {
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
    }
  }
  return piece;
}

void append_value(std::string& text, const ConfigRecord& record, const ConfigKey& key) {
  const char* field = field_bytes(record, key);
  switch (key.kind) {
    case Kind::kBool:
    case Kind::kLow8:
      text += std::to_string(load_field(*reinterpret_cast<const uint8_t*>(field)));
      break;
    case Kind::kInt32:
      text += std::to_string(load_field(*reinterpret_cast<const int32_t*>(field)));
      break;
    case Kind::kText:
    case Kind::kRcMap:
      text += without_control_characters({field, field_length(field, key.size)});
      break;
    case Kind::kSecret:
      text += '"';
      text += without_control_characters({field, field_length(field, key.size)});
      text += '"';
      break;
  }
}

}  // namespace

int load_config(ConfigRecord& record, StatusBlock& status, const ConfigPaths& paths) {
  record = ConfigRecord{};
  FILE* file = std::fopen(paths.read_path.c_str(), "r");
  if (file == nullptr) return -1;
  LoadTarget target{record, status};
  ini_parse_stream(read_line_piece, file, on_setting, &target);
  std::fclose(file);
  if (record.rc_input_map[0] == '\0') {
    copy_text(record.rc_input_map, kDefaultRcMap);
    rebuild_rc_map(kDefaultRcMap, status);
  }
  return 0;
}

int save_config(const ConfigRecord& record, BootPartition& boot, const ConfigPaths& paths) {
  log_err("Save config\n");
  const BootPartition::Written written =
      boot.write_file(paths.boot_path, config_file_text(record), [&paths](Shell& shell) {
        // The \r is for sed: the copy in run_dir has plain LF line ends.
        shell.run("cat " + paths.boot_path + " | sed 's/\\r$//' > " + paths.run_dir + "/" + kConfigCopyName);
      });
  if (written == BootPartition::Written::kDone) return 0;
  log_err("Save config failed\n");
  return -1;
}

void rebuild_rc_map(std::string_view map_text, StatusBlock& status) {
  std::array<uint8_t, kRcChannels> codes;
  codes.fill(kNoRcFunction);
  size_t channel = 0;
  size_t start = 0;
  while (channel < kRcChannels) {
    size_t comma = map_text.find(',', start);
    codes[channel++] = rc_function_code(map_text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  for (size_t i = 0; i < kRcChannels; ++i) store_field(status.channel_functions[i], codes[i]);
}

std::string config_file_text(const ConfigRecord& record) {
  std::string text = kFileHeader;
  for (const ConfigKey& key : kKeys) {
    for (std::string_view comment = key.comment; !comment.empty();) {
      size_t end = comment.find('\n');
      text.append(comment.substr(0, end));
      text += "\r\n";
      comment.remove_prefix(end + 1);
    }
    text += key.name;
    text += '=';
    append_value(text, record, key);
    text += "\r\n\r\n";
  }
  return text;
}

std::string without_control_characters(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) clean += c;
  }
  return clean;
}
