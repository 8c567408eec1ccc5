// The configuration file: loaded into the ConfigRecord at start-up, written
// back whole after every change, and the RC channel map it carries.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "camhub/config/config_record.h"
#include "camhub/config/settings_table.h"
#include "common/boot_partition.h"
#include "common/status_block.h"

struct ConfigPaths {
  std::string read_path = "quelvarin.conf";              // read at start-up, relative to the working directory
  std::string boot_path = "/boot/quelvarin-pocket.conf";  // written by the save
  std::string run_dir = "/run";                           // receives the copy without carriage returns
  std::string calibration_path = "/boot/rxdecoder.cal";   // the RC decoder's, removed to recalibrate
};

// The name of the copy in run_dir (the same name as the file that is read).
inline constexpr const char* kConfigCopyName = "quelvarin.conf";

// Zero-fills the record and reads the file at paths.read_path into it.
// Returns -1 when the file cannot be opened (the record then stays zero-filled),
// 0 otherwise; lines that are not settings are ignored. Without an rc_input_map
// setting the map becomes 31 commas and the channel-function table is reset to
// "none" to match it.
int load_config(ConfigRecord& record, StatusBlock& status, const ConfigPaths& paths);

// Writes the whole record to paths.boot_path through the boot partition's
// writer (atomic replace, one write at a time), then leaves a copy without
// carriage returns in paths.run_dir. Returns 0, or -1 after logging "Save
// config failed" when the file was not replaced (the old one then stays).
int save_config(const ConfigRecord& record, BootPartition& boot, const ConfigPaths& paths);

// The exact text of the file for this record, CR LF line ends.
std::string config_file_text(const ConfigRecord& record);

// rxdecoder's options for the record's RC settings: "--mode1 pwm|ppm",
// "--mode2 ppm|sbus" and "-e", in this order, for the modes rxdecoder knows;
// nothing (no value) when RC input is off.
std::optional<std::string> rc_decoder_options(const ConfigRecord& record);
