#include "camhub/config/config_commands.h"


#include <array>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "camhub/config/config_report.h"
#include "common/shared_field.h"
#include "common/text.h"
#include "camhub/camhub_constants.h"
#include "common/log.h"
#include "protocol/setting_keys.h"

// The members of a command, each a string; absent or non-string members read
// as the empty text.
struct ConfigCommands::Command {
  std::string cmd;
  std::string name;
  std::string param;
  std::array<std::string, 12> values;  // "value", "value2" ... "value12"
  bool flag = false;                   // "value" is "true" or "1"
  bool flag2 = false;                  // "value2" is "true" or "1"

  const std::string& value(size_t number) const { return values[number - 1]; }
};

namespace {

using Command = ConfigCommands::Command;

constexpr const char* kStopDisplayPrograms = "killall -q hud usblink airlink display";

bool is_true(std::string_view text) { return text == "true" || text == "1"; }

Command read_command(const JsonCommand& json) {
  Command command;
  command.cmd = json.cmd();
  command.name = json.member_or_empty("name");
  command.param = json.param();
  command.values[0] = json.member_or_empty("value");
  for (size_t number = 2; number <= command.values.size(); ++number) {
    command.values[number - 1] = json.member_or_empty(("value" + std::to_string(number)).c_str());
  }
  command.flag = is_true(command.value(1));
  command.flag2 = is_true(command.value(2));
  return command;
}

int integer_of(const std::string& text) { return parse_int32(text.c_str()); }

// Texts from commands end up in the configuration file, one setting per line:
// control characters are dropped so that none can start a line of its own.
template <size_t N>
void store_text(char (&field)[N], std::string_view text) {
  copy_text(field, without_control_characters(text));
}

// Interface selector: "0" none, "1" "wifi0", "2" "wlan0"; other texts keep it.
template <size_t N>
void select_interface(char (&field)[N], std::string_view selector) {
  if (selector == "0") copy_text(field, "");
  if (selector == "1") copy_text(field, "wifi0");
  if (selector == "2") copy_text(field, "wlan0");
}

enum HdmiGroup : int { kCea = 1, kDmt = 2 };

struct HdmiMode {
  std::string_view name;
  HdmiGroup group;
  int code;
};

constexpr HdmiMode kHdmiModes[] = {
    {"default", kCea, 0},
    {"640x480@60p CEA", kCea, 1},
    {"1280x720@50p CEA", kCea, 19},
    {"1280x720@60p CEA", kCea, 4},
    {"1920x1080@50i CEA", kCea, 20},
    {"1920x1080@50p CEA", kCea, 31},
    {"1920x1080@60i CEA", kCea, 5},
    {"1920x1080@60p CEA", kCea, 16},
    {"1920x1080@24p CEA", kCea, 32},
    {"1920x1080@25p CEA", kCea, 33},
    {"1920x1080@30p CEA", kCea, 34},
    {"640x480@60p DMT", kDmt, 4},
    {"640x480@75p DMT", kDmt, 6},
    {"800x600@60p DMT", kDmt, 9},
    {"800x600@75p DMT", kDmt, 11},
    {"1024x768@60p DMT", kDmt, 16},
    {"1024x768@75p DMT", kDmt, 18},
    {"1152x864@75p DMT", kDmt, 21},
    {"1280x1024@60p DMT", kDmt, 35},
    {"1280x1024@75p DMT", kDmt, 36},
    {"1920x1080@60p DMT", kDmt, 82},
};

// A name that is not in the table is the default mode.
const HdmiMode& find_hdmi_mode(std::string_view name) {
  for (const HdmiMode& mode : kHdmiModes) {
    if (mode.name == name) return mode;
  }
  return kHdmiModes[0];
}

const char* group_name(HdmiGroup group) { return group == kCea ? "CEA" : "DMT"; }

// What one "updateparam" works on.
struct Param {
  ConfigRecord& record;
  StatusBlock& status;
  Shell& shell;
  const ConfigPaths& paths;
  const Command& command;
};

// The programs that read a changed setting are stopped after the save, so
// that they read the new file when they are started again.
void follow_up(FollowUp then, Param& p) {
  switch (then) {
    case FollowUp::kNothing:
      break;
    case FollowUp::kStopRcDecoder:
      p.shell.run(kStopRcDecoder);
      store_field(p.status.rc_input_state, kRcNoSignal);
      break;
    case FollowUp::kStopRaspivid:
      p.shell.run(kStopRaspivid);
      break;
    case FollowUp::kStopHud:
      p.shell.run("killall -q hud");
      break;
    case FollowUp::kStopDisplayPrograms:
      p.shell.run(kStopDisplayPrograms);
      break;
    case FollowUp::kStopStreaming:
      p.shell.run("killall -q netcast gst-launch-1.0");
      break;
    case FollowUp::kStopTranscoding:
      p.shell.run("killall -q netcast gst-launch-1.0 airlink usblink");
      break;
    case FollowUp::kStopDisplay:
      p.shell.run("killall -q display usblink airlink");
      break;
    case FollowUp::kSwitchVideoOutput:
      p.shell.run(p.command.flag ? "./scripts/hdmi-change.sh 1" : "./scripts/hdmi-change.sh 0");
      p.shell.run(kStopDisplayPrograms);
      break;
    case FollowUp::kMarkWlanUpdate:
      // The box's network scripts take the new Wi-Fi settings from the file.
      p.shell.run("touch " + p.paths.run_dir + "/wlan.update");
      break;
  }
}

// A setting that "updateparam" changes alone, as its row says.
void change_setting(const Setting& setting, Param& p) {
  if (setting.takes == Takes::kFlag)
    store_setting_flag(setting, p.command.flag, p.record);
  else
    store_setting(setting, p.command.value(1).c_str(), p.record, p.status);
  if (setting.status_copy != nullptr)
    store_field(p.status.*setting.status_copy, setting_number(setting, p.record) != 0 ? 1 : 0);
}

// Each of several settings from "value", "value2", ... as the loader reads them.
void change_settings(Param& p, std::initializer_list<const char*> names) {
  size_t number = 1;
  for (const char* name : names)
    store_setting(*find_setting(name), p.command.value(number++).c_str(), p.record, p.status);
}

void change_wifi(Param& p) {
  const Command& c = p.command;
  ConfigRecord& r = p.record;
  log_out("\nnetwork iface %s ssid %s pass %s\n", c.value(4).c_str(), c.value(5).c_str(), c.value(6).c_str());
  log_out("AP iface %s ssid %s pass %s mode %s channel %s country %s\n\n", c.value(7).c_str(), c.value(8).c_str(),
              c.value(9).c_str(), c.value(10).c_str(), c.value(11).c_str(), c.value(12).c_str());
  store_text(r.camera_ssid, c.value(2));
  store_text(r.camera_psk, c.value(3));
  select_interface(r.camera_iface, c.value(1));
  store_text(r.wifi_ssid, c.value(5));
  store_text(r.wifi_psk, c.value(6));
  select_interface(r.wifi_iface, c.value(4));
  store_text(r.ap_ssid, c.value(8));
  store_text(r.ap_psk, c.value(9));
  select_interface(r.ap_iface, c.value(7));
  if (c.value(10) == "2.4") store_field(r.ap_mode, 2);
  if (c.value(10) == "5") store_field(r.ap_mode, 5);
  store_field(r.ap_channel, integer_of(c.value(11)));
  store_text(r.ap_country, c.value(12));
}

// The commands that change several settings at once; "updateparam" names of
// single settings come from the settings table.
struct ParamAction {
  std::string_view name;
  void (*change)(Param&);
  FollowUp then;
};

constexpr ParamAction kParams[] = {
    {"rxdecoder_mode",
     [](Param& p) {
       log_out("Set RC1 mode %s, RC2 mode %s\n", p.command.value(1).c_str(), p.command.value(2).c_str());
       change_settings(p, {"rc_input_mode", "rc2_input_mode"});
     },
     FollowUp::kStopRcDecoder},
    {"rxdecoder_speed",
     [](Param& p) { change_settings(p, {"rc_input_speed_pan", "rc_input_speed_tilt", "rc_input_speed_dutch"}); },
     FollowUp::kNothing},
    {"osd_borders", [](Param& p) { change_settings(p, {"osd_border_width", "osd_border_height"}); },
     FollowUp::kStopDisplayPrograms},
    {"osd_offset", [](Param& p) { change_settings(p, {"osd_top_offset", "osd_bottom_offset"}); },
     FollowUp::kStopDisplayPrograms},
    {"video_resolution",
     [](Param& p) {
       const TranscodeSize& size = transcode_size(p.command.value(1));
       store_field(p.record.video_width, size.width);
       store_field(p.record.video_height, size.height);
       log_err("set video resolution %dx%d\n", size.width, size.height);
     },
     FollowUp::kStopStreaming},
    {"wifi", change_wifi, FollowUp::kMarkWlanUpdate},
};

const ParamAction* find_param(std::string_view name) {
  for (const ParamAction& action : kParams) {
    if (action.name == name) return &action;
  }
  return nullptr;
}

}  // namespace

ConfigCommands::ConfigCommands(ConfigRecord& record, StatusBlock& status, Shell& shell, BootPartition& boot,
                               MessageSink& clients, ConfigPaths paths, ConfigCommandHooks hooks)
    : record_(record),
      status_(status),
      shell_(shell),
      boot_(boot),
      clients_(clients),
      paths_(std::move(paths)),
      hooks_(std::move(hooks)) {}

void ConfigCommands::handle(const JsonCommand& json) {
  log_out("config_parse_command %s\n", json.text());
  if (!json.parsed()) return;
  const Command command = read_command(json);
  const std::string& cmd = command.cmd;
  if (cmd == "configrequest") {
    send_report();
  } else if (cmd == "wlan" && command.param == "scan") {
    scan(command);
  } else if (cmd == "reboot") {
    shell_.run("reboot");
  } else if (cmd == "restart") {
    hooks_.exit_program(3);
  } else if (cmd == "shutdown") {
    shell_.run("shutdown");
  } else if (cmd == "rc" && command.name == "recalibrate") {
    recalibrate();
  } else if (cmd == "rc" && command.name == "showchannels") {
    store_field(status_.channel_display, command.flag);
  } else if (cmd == "updateparam") {
    log_out("Need to update param %s to %s, %s\n", command.name.c_str(), command.value(1).c_str(),
                command.value(2).c_str());
    update_param(command);
  }
}

void ConfigCommands::send_report() {
  log_err("config request\n");
  const std::string report = config_report(record_, hooks_.interfaces());
  clients_.broadcast(reinterpret_cast<const uint8_t*>(report.data()), report.size(), kFlagMessage);
}

// Only the fixed interface names reach the iwlist command line. Any selector
// other than "1" and "2" gets a reply with an empty list.
void ConfigCommands::scan(const Command& command) {
  const std::string& value = command.value(1);
  if (value == "0") return;
  std::vector<std::string> names;
  const char* iface = value == "1" ? "wifi0" : value == "2" ? "wlan0" : nullptr;
  if (iface != nullptr) {
    log_err("scan Wi-Fi on %s\n", iface);
    names = scan_wifi(shell_, iface);
  }
  const std::string reply = wlanscan_reply(value, names);
  log_err("scan results: %s\n", reply.c_str());
  clients_.broadcast(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), kFlagMessage);
}

// Without its calibration file, the RC decoder calibrates again when it is
// started next.
void ConfigCommands::recalibrate() {
  boot_.remove_file(paths_.calibration_path);
  shell_.run(kStopRcDecoder);
}

void ConfigCommands::update_param(const Command& command) {
  if (command.name == "hdmimode") {
    change_hdmi_mode(command);
    return;
  }
  Param param{record_, status_, shell_, paths_, command};
  FollowUp then = FollowUp::kNothing;
  if (const Setting* setting = find_setting_command(command.name)) {
    change_setting(*setting, param);
    then = setting->follow_up;
  } else if (const ParamAction* action = find_param(command.name)) {
    action->change(param);
    then = action->then;
  } else {
    return;
  }
  // Programs restarted after a failed save would read the old settings and
  // act as if the change had been made.
  if (save_config(record_, boot_, paths_) == 0) follow_up(then, param);
}

// The mode goes to tvservice now; the mode script (value2 flag) makes it stay
// after a reboot. The record does not hold the mode.
void ConfigCommands::change_hdmi_mode(const Command& command) {
  const HdmiMode& mode = find_hdmi_mode(command.value(1));
  if (mode.code == 0) {
    log_err("set default HDMI mode\n");
    shell_.run("tvservice -p");
    if (command.flag2) shell_.run("./scripts/hdmi-mode.sh");
  } else {
    log_err("set HDMI mode to %s %d\n", group_name(mode.group), mode.code);
    shell_.run("tvservice -e \"" + std::string(group_name(mode.group)) + " " + std::to_string(mode.code) + "\"");
    if (command.flag2) {
      shell_.run("./scripts/hdmi-mode.sh " + std::to_string(mode.group) + " " + std::to_string(mode.code));
    }
  }
  hooks_.sleep(1000);
  shell_.run(kStopDisplayPrograms);
}
