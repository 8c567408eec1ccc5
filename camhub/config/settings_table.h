// The one table of the box's settings: per setting its key and form in the
// configuration file, its key in the JSON report, the "updateparam" name that
// changes it alone and what follows that change. The file's load and save, the
// report and the "updateparam" handling are derived from these rows; the names
// that viewers see (report key, command) come from the protocol's rows
// (protocol/setting_keys.h), which the web page's settings map is built from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "camhub/config/config_record.h"
#include "common/status_block.h"

enum class SettingKind {
  kBool,       // decimal integer, stored as 1 when not zero; reported as a number
  kInt32,      // decimal integer; reported as a number
  kLow8,       // decimal integer, low 8 bits kept; reported as a number
  kText,       // text, cut to its field; reported as a JSON string
  kInterface,  // interface name as text; reported as its number, a one-digit string
  kSecret,     // SSID or passphrase: written between double quotes, which the load removes
  kRcMap,      // text; the channel-function table follows it
};

// How "updateparam" reads "value" for a setting that it changes alone, and how
// a page offers it.
enum class Takes {
  kNone,    // no command changes this setting alone
  kFlag,    // the value flag ("true" or "1"); an on/off switch
  kSwitch,  // the value read as the file's loader reads it ("true" reads as 0); an on/off switch
  kValue,   // the value read as the file's loader reads it; an entry field
};

// What runs after the save of a changed setting, so that the programs that
// read it at start-up take it when they are started again.
enum class FollowUp {
  kNothing,
  kStopRcDecoder,         // killall rxdecoder; the RC input state goes back to "no signal"
  kStopRaspivid,          // killall raspivid
  kStopHud,               // killall hud
  kStopDisplayPrograms,   // killall hud usblink airlink display
  kStopStreaming,         // killall netcast gst-launch-1.0
  kStopTranscoding,       // killall netcast gst-launch-1.0 airlink usblink
  kStopDisplay,           // killall display usblink airlink
  kSwitchVideoOutput,     // the HDMI / TV-out script, then the display programs stopped
  kMarkWlanUpdate,        // touch wlan.update for the box's network scripts
};

struct Setting {
  const char* name;     // the key in the file, also the field's name
  SettingKind kind;
  size_t offset;        // of the field in ConfigRecord
  size_t size;          // of the field
  const char* comment;  // the lines written before the setting in the file, each ended by '\n'
  const char* report_key;
  int report_order;     // the report's own order, 1 = first after "app"
  const char* command;  // the "updateparam" name that changes it alone, or nullptr
  Takes takes;
  FollowUp follow_up;
  uint8_t StatusBlock::*status_copy;  // a status byte that "updateparam" sets with it, or nullptr
};

// Every setting, in the order of the written file.
std::span<const Setting> settings_table();
// The settings in the order of the JSON report.
std::span<const Setting* const> settings_in_report_order();

// By file key or by "updateparam" name, matched exactly; nullptr when none.
const Setting* find_setting(std::string_view name);
const Setting* find_setting_command(std::string_view command);

// Stores a value as the file's loader reads it (the text form of the file),
// writing each field whole; a channel map also rebuilds the channel-function
// table.
void store_setting(const Setting& setting, const char* value, ConfigRecord& record, StatusBlock& status);
// Stores an on/off setting's 0 or 1.
void store_setting_flag(const Setting& setting, bool on, ConfigRecord& record);

// A number setting's value; a text setting's text.
int32_t setting_number(const Setting& setting, const ConfigRecord& record);
std::string_view setting_text(const Setting& setting, const ConfigRecord& record);

// Sets one channel-function table entry per comma-separated name of the map
// (at most 32; unknown names and empty entries give kNoRcFunction, as do the
// channels the map does not reach).
void rebuild_rc_map(std::string_view map_text, StatusBlock& status);

// The text without control characters (below 0x20, and 0x7F). A CR or LF in a
// setting would otherwise start a new line of the file, which the next load
// would read as a setting of its own.
std::string without_control_characters(std::string_view text);
