#include "camhub/config/config_file.h"

#include <ini.h>

#include <cstdio>

#include "common/shared_field.h"
#include "common/text.h"
#include "common/log.h"

namespace {

constexpr const char* kFileHeader = "# Quelvarin config file\r\n\r\n";

// An empty map names 32 empty entries, one per RC channel.
constexpr std::string_view kDefaultRcMap = ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,";
static_assert(kDefaultRcMap.size() == kRcChannels - 1);

struct LoadTarget {
  ConfigRecord& record;
  StatusBlock& status;
};

// Settings are only read before the first section line; names are matched
// exactly. Returning 0 marks the line as rejected, which only skips it.
int on_setting(void* user, const char* section, const char* name, const char* value) {
  auto& target = *static_cast<LoadTarget*>(user);
  if (section[0] != '\0') return 0;
  const Setting* setting = find_setting(name);
  if (setting == nullptr) return 0;
  store_setting(*setting, value, target.record, target.status);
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

void append_value(std::string& text, const ConfigRecord& record, const Setting& setting) {
  switch (setting.kind) {
    case SettingKind::kBool:
    case SettingKind::kLow8:
    case SettingKind::kInt32:
      text += std::to_string(setting_number(setting, record));
      break;
    case SettingKind::kText:
    case SettingKind::kInterface:
    case SettingKind::kRcMap:
      text += without_control_characters(setting_text(setting, record));
      break;
    case SettingKind::kSecret:
      text += '"';
      text += without_control_characters(setting_text(setting, record));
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

std::string config_file_text(const ConfigRecord& record) {
  std::string text = kFileHeader;
  for (const Setting& setting : settings_table()) {
    for (std::string_view comment = setting.comment; !comment.empty();) {
      size_t end = comment.find('\n');
      text.append(comment.substr(0, end));
      text += "\r\n";
      comment.remove_prefix(end + 1);
    }
    text += setting.name;
    text += '=';
    append_value(text, record, setting);
    text += "\r\n\r\n";
  }
  return text;
}

std::optional<std::string> rc_decoder_options(const ConfigRecord& record) {
  if (load_field(record.rc_input_enabled) == 0) return std::nullopt;
  std::string options;
  const auto add = [&options](std::string_view option) {
    if (!options.empty()) options += ' ';
    options += option;
  };
  const std::string_view mode1 = field_text(record.rc_input_mode);
  const std::string_view mode2 = field_text(record.rc2_input_mode);
  if (mode1 == "pwm" || mode1 == "ppm") add("--mode1 " + std::string(mode1));
  if (mode2 == "ppm" || mode2 == "sbus" || mode2 == "crsf" || mode2 == "ibus") add("--mode2 " + std::string(mode2));
  if (load_field(record.rc_input_exp) != 0) add("-e");
  return options;
}
