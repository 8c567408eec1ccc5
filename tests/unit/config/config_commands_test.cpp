/*
 * Drives ConfigCommands with whole JSON command texts and checks every effect they can have:
 * changes to the ConfigRecord and StatusBlock, shell lines run through a RecordingShell, standard
 * output and error, calls to the exit and sleep hooks, and messages broadcast to a RecordingSink.
 * Saves go through a BootPartition on a scratch boot folder, so the written file can be loaded
 * back. Each case calls reset() and then handle(), which builds a fresh handler around the
 * fixture's members, so no case sees another's record, commands or log.
 */
#include "camhub/config/config_commands.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "camhub/config/config_report.h"
#include "protocol/rc_functions.h"
#include "common/text.h"
#include "tests/support/recording_shell.h"
#include "tests/support/scratch_boot.h"
#include "tests/support/recording_sink.h"
#include "tests/support/log_capture.h"
#include "tests/support/strict_json.h"

namespace fs = std::filesystem;

namespace {

// Every log line of this test program is read here, not on the terminal.
LogCapture log_lines;

// expand() replaces this placeholder with the four shell lines of a successful save, which keeps
// each table row short.
constexpr const char* kSave = "<save>";  // stands for the save's four commands in expectations
// The interfaces hook returns this text, and the configrequest test expects the same text inside
// the broadcast report.
constexpr const char* kInterfaces = R"({"name":"wlan0","addr":"192.168.4.1"})";

// Copies every payload byte without stopping at a NUL, so the comparisons see the whole message.
std::string text_of(const std::vector<uint8_t>& payload) { return {payload.begin(), payload.end()}; }

// The record and status block of a running box, a scratch boot partition and
// recording fakes for everything the handler reaches.
class ConfigCommandsTest : public testing::Test {
 protected:
  // The scratch paths must exist before reset(), since the handler saves to and copies from them.
  void SetUp() override {
    paths_ = scratch_.paths();
    reset();
  }

  // Only camera_iface and ap_mode are non-zero, so every expected change in the tables is a change
  // from this record. The wifi cases show which of these two fields a command keeps or replaces.
  static ConfigRecord base_record() {
    ConfigRecord record{};
    copy_text(record.camera_iface, "wifi0");
    record.ap_mode = 2;
    return record;
  }
  // The RC input starts active so that the cases which stop the decoder show the drop to
  // kRcNoSignal.
  static StatusBlock base_status() {
    StatusBlock status{};
    status.rc_input_state = kRcActive;
    return status;
  }

  // Files in the scratch boot folder are not reset; only the record, the status block and the
  // recording fakes start over.
  void reset() {
    record_ = base_record();
    status_ = base_status();
    shell_ = RecordingShell{};
    sink_.clear();
    exits_.clear();
    sleeps_.clear();
  }

  // The hooks stand in for ending the program, sleeping and listing interfaces. So the restart
  // command records status 3 instead of ending the test, and an HDMI mode change records its 1000
  // ms pause instead of waiting.
  ConfigCommands commands() {
    ConfigCommandHooks hooks;
    hooks.exit_program = [this](int status) { exits_.push_back(status); };
    hooks.sleep = [this](uint32_t ms) { sleeps_.push_back(ms); };
    hooks.interfaces = [] { return std::string(kInterfaces); };
    return ConfigCommands(record_, status_, shell_, boot_, sink_, paths_, hooks);
  }

  // Runs one command text; returns what it wrote to standard error.
  std::string handle(const std::string& json) {
    // Draining the capture first leaves only this command's lines in stdout_ and in the returned
    // text.
    ConfigCommands handler = commands();
    log_lines.take_out();
    log_lines.take_err();
    handler.handle(JsonCommand(json.c_str()));
    stdout_ = log_lines.take_out();
    return log_lines.take_err();
  }

  // Turns a row's expected commands into the full shell list, putting the four save lines wherever
  // kSave stands and keeping their order.
  std::vector<std::string> expand(const std::vector<std::string>& expected) const {
    std::vector<std::string> lines;
    for (const std::string& line : expected) {
      if (line != kSave) {
        lines.push_back(line);
        continue;
      }
      // A save remounts /boot read-write, returns it to read-only with umount and mount, then
      // copies the saved file into the run folder, with sed removing carriage returns at line
      // ends.
      lines.insert(lines.end(), {"mount -o rw,remount /boot", "umount /boot", "mount /boot",
                                 "cat " + paths_.boot_path + " | sed 's/\\r$//' > " + paths_.run_dir + "/quelvarin.conf"});
    }
    return lines;
  }

  // Members are built in declaration order: root_ refers into scratch_, and boot_ holds shell_, so
  // each must come after what it uses.
  ScratchBoot scratch_;
  const fs::path& root_ = scratch_.root();
  ConfigPaths paths_;
  ConfigRecord record_{};
  StatusBlock status_{};
  RecordingShell shell_;
  // BootPartition gets only the shell, so its other arguments take their defaults; expand()
  // expects "/boot" in the mount lines.
  BootPartition boot_{shell_};
  RecordingSink sink_;
  std::vector<int> exits_;
  std::vector<uint32_t> sleeps_;
  std::string stdout_;
};

// Designated initializers let each row give only what it expects. A null record or status function
// means that block must still equal its base value.
struct CommandCase {
  const char* json;
  void (*record)(ConfigRecord&) = nullptr;  // expected changes to the base record
  void (*status)(StatusBlock&) = nullptr;   // expected changes to the base status block
  std::vector<std::string> commands = {};
  const char* log = "";                     // standard error
  std::vector<int> exits = {};
  std::vector<uint32_t> sleeps = {};
};

// Expected wherever a command ends with killall of rxdecoder: the RC state in the status block
// becomes kRcNoSignal.
void rc_stopped(StatusBlock& s) { s.rc_input_state = kRcNoSignal; }

// An accepted value changes the record and, where listed, the status block. A value the handler
// does not take, such as "yes" for rxdecoder_abs or "on" for osd_enabled, still runs the save and
// any restarts but leaves the field unchanged.
const CommandCase kCommandCases[] = {
    // Settings.
    {.json = R"({"cmd":"updateparam","name":"rxdecoder_enabled","value":"true"})",
     .record = [](ConfigRecord& r) { r.rc_input_enabled = 1; },
     .status = rc_stopped,
     .commands = {kSave, "killall -q rxdecoder"},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"rxdecoder_mode","value":"ppm","value2":"sbus12"})",
     .record = [](ConfigRecord& r) {
       copy_text(r.rc_input_mode, "ppm");
       // The second value "sbus12" is expected to be stored as only "sbus1".
       copy_text(r.rc2_input_mode, "sbus1");
     },
     .status = rc_stopped,
     .commands = {kSave, "killall -q rxdecoder"},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"rxdecoder_map","value":"tilt,pan,,zoom"})",
     .record = [](ConfigRecord& r) { copy_text(r.rc_input_map, "tilt,pan,,zoom"); },
     .status = [](StatusBlock& s) {
       rc_stopped(s);
       // The map is rebuilt whole: every channel is first set to kNoRcFunction, then each name in
       // the comma list goes to its position. So the empty third entry leaves channel 2 with no
       // function.
       std::fill(std::begin(s.channel_functions), std::end(s.channel_functions), kNoRcFunction);
       s.channel_functions[0] = kRcTilt;
       s.channel_functions[1] = kRcPan;
       s.channel_functions[3] = kRcZoom;
     },
     .commands = {kSave, "killall -q rxdecoder"},
     .log = "Save config\n"},
    // Stored as the next load reads it back, blanks at its ends gone: the
    // table in memory is the one the next start makes.
    {.json = R"({"cmd":"updateparam","name":"rxdecoder_map","value":" tilt,pan "})",
     .record = [](ConfigRecord& r) { copy_text(r.rc_input_map, "tilt,pan"); },
     .status = [](StatusBlock& s) {
       rc_stopped(s);
       std::fill(std::begin(s.channel_functions), std::end(s.channel_functions), kNoRcFunction);
       s.channel_functions[0] = kRcTilt;
       s.channel_functions[1] = kRcPan;
     },
     .commands = {kSave, "killall -q rxdecoder"},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"rxdecoder_speed","value":"10","value2":"500","value3":"-3x"})",
     .record = [](ConfigRecord& r) {
       r.rc_input_speed_pan = 10;
       r.rc_input_speed_tilt = 500;
       // Only the leading number of "-3x" is kept, giving -3; the trailing letter does not make
       // the value rejected.
       r.rc_input_speed_dutch = -3;
     },
     .commands = {kSave},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"rxdecoder_tilt","value":"77"})",
     .record = [](ConfigRecord& r) { r.rc_input_speed_tilt = 77; },
     .commands = {kSave},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"rxdecoder_dutch_inv","value":"1"})",
     .record = [](ConfigRecord& r) { r.rc_input_inverse_dutch = 1; },
     .commands = {kSave},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"rxdecoder_exp","value":"1"})",
     .record = [](ConfigRecord& r) { r.rc_input_exp = 1; },
     .status = rc_stopped,
     .commands = {kSave, "killall -q rxdecoder"},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"rxdecoder_abs","value":"yes"})",
     .commands = {kSave},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"internal_camera_enabled","value":"1"})",
     .record = [](ConfigRecord& r) { r.internal_camera_enabled = 1; },
     .status = [](StatusBlock& s) { s.own_camera_enabled = 1; },
     .commands = {kSave, "killall -q raspivid"},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"internal_camera_fullscreen","value":"true"})",
     .record = [](ConfigRecord& r) { r.internal_camera_fullscreen = 1; },
     .status = [](StatusBlock& s) { s.own_camera_fullscreen = 1; },
     .commands = {kSave, "killall -q raspivid"},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"osd_enabled","value":"1"})",
     .record = [](ConfigRecord& r) { r.osd_enabled = 1; },
     .status = [](StatusBlock& s) { s.display_enabled = 1; },
     .commands = {kSave},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"osd_enabled","value":"on"})", .commands = {kSave}, .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"hdmi_enabled","value":"1"})",
     .record = [](ConfigRecord& r) { r.hdmi_enabled = 1; },
     .commands = {kSave, "./scripts/hdmi-change.sh 1", "killall -q hud usblink airlink display"},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"hdmi_enabled","value":"0"})",
     .commands = {kSave, "./scripts/hdmi-change.sh 0", "killall -q hud usblink airlink display"},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"osd_borders","value":"300","value2":"20"})",
     .record = [](ConfigRecord& r) {
       r.osd_border_width = 44;
       r.osd_border_height = 20;
     },
     .commands = {kSave, "killall -q hud usblink airlink display"},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"osd_offset","value":"5","value2":"-1"})",
     .record = [](ConfigRecord& r) {
       // The expectation stores the given -1 for the bottom offset as 255.
       r.osd_top_offset = 5;
       r.osd_bottom_offset = 255;
     },
     .commands = {kSave, "killall -q hud usblink airlink display"},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"osd_bottom_offset","value":"12"})",
     .record = [](ConfigRecord& r) { r.osd_bottom_offset = 12; },
     .commands = {kSave, "killall -q hud"},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"video_bitrate","value":"4000000"})",
     .record = [](ConfigRecord& r) { r.video_bitrate = 4000000; },
     .commands = {kSave, "killall -q netcast gst-launch-1.0"},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"video_transcode_enabled","value":"2"})",
     .record = [](ConfigRecord& r) { r.video_transcode_enabled = 1; },
     .commands = {kSave, "killall -q netcast gst-launch-1.0 airlink usblink"},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"disable_video_stream","value":"1"})",
     .record = [](ConfigRecord& r) { r.disable_video_stream = 1; },
     .commands = {kSave},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"video_hflip","value":"true"})",
     .commands = {kSave, "killall -q display usblink airlink"},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"video_vflip","value":"1"})",
     .record = [](ConfigRecord& r) { r.video_vflip = 1; },
     .commands = {kSave, "killall -q display usblink airlink"},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"video_resolution","value":"640x480"})",
     .record = [](ConfigRecord& r) {
       r.video_width = 640;
       r.video_height = 480;
     },
     .commands = {kSave, "killall -q netcast gst-launch-1.0"},
     .log = "set video resolution 640x480\nSave config\n"},
    {.json = R"({"cmd":"updateparam","name":"video_resolution","value":"800x600"})",
     .record = [](ConfigRecord& r) {
       // 640x480 is kept, but 800x600 is expected to end as 1280x720, and the log names the
       // resolution actually set rather than the one asked for.
       r.video_width = 1280;
       r.video_height = 720;
     },
     .commands = {kSave, "killall -q netcast gst-launch-1.0"},
     .log = "set video resolution 1280x720\nSave config\n"},
    {.json = R"({"CMD":"updateparam","Name":"video_bitrate","VALUE":"9"})",  // member names ignore case
     .record = [](ConfigRecord& r) { r.video_bitrate = 9; },
     .commands = {kSave, "killall -q netcast gst-launch-1.0"},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"Video_bitrate","value":"9"})"},  // parameter names do not
    {.json = R"({"cmd":"updateparam","name":"video_bitrate","value":9})",      // a number is no string
     .commands = {kSave, "killall -q netcast gst-launch-1.0"},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"frame_rate","value":"30"})"},
    {.json = R"({"cmd":"updateparam","name":"wifi","value":"2","value2":"OSMO \"1\"","value3":"camera pass",
                 "value4":"1","value5":"Home","value6":"home pass","value7":"0","value8":"Pocket",
                 "value9":"pocket pass","value10":"5","value11":"36","value12":"US"})",
     .record = [](ConfigRecord& r) {
       // Interface numbers follow the scan test: value "2" gives wlan0 and value4 "1" gives wifi0.
       // The SSID keeps its embedded quotes.
       copy_text(r.camera_iface, "wlan0");
       copy_text(r.camera_ssid, "OSMO \"1\"");
       copy_text(r.camera_psk, "camera pass");
       copy_text(r.wifi_iface, "wifi0");
       copy_text(r.wifi_ssid, "Home");
       copy_text(r.wifi_psk, "home pass");
       copy_text(r.ap_ssid, "Pocket");
       copy_text(r.ap_psk, "pocket pass");
       // value10 sets ap_mode and value11 ap_channel. In the next case, mode 6 and channel "x"
       // leave both unchanged, interface 9 keeps wifi0, and the country is kept only as its first
       // nine characters.
       r.ap_mode = 5;
       r.ap_channel = 36;
       copy_text(r.ap_country, "US");
     },
     .commands = {kSave, "<run>/wlan.update"},
     .log = "Save config\n"},
    {.json = R"({"cmd":"updateparam","name":"wifi","value":"9","value10":"6","value11":"x","value12":"ABCDEFGHIJK"})",
     .record = [](ConfigRecord& r) { copy_text(r.ap_country, "ABCDEFGHI"); },
     .commands = {kSave, "<run>/wlan.update"},
     .log = "Save config\n"},
    // HDMI modes: tvservice and the mode script, no save.
    {.json = R"({"cmd":"updateparam","name":"hdmimode","value":"1920x1080@60p DMT","value2":"1"})",
     .commands = {"tvservice -e \"DMT 82\"", "./scripts/hdmi-mode.sh 2 82", "killall -q hud usblink airlink display"},
     .log = "set HDMI mode to DMT 82\n",
     .sleeps = {1000}},
    {.json = R"({"cmd":"updateparam","name":"hdmimode","value":"1280x720@50p CEA"})",
     .commands = {"tvservice -e \"CEA 19\"", "killall -q hud usblink airlink display"},
     .log = "set HDMI mode to CEA 19\n",
     .sleeps = {1000}},
    {.json = R"({"cmd":"updateparam","name":"hdmimode","value":"4096x2160","value2":"true"})",
     .commands = {"tvservice -p", "./scripts/hdmi-mode.sh", "killall -q hud usblink airlink display"},
     .log = "set default HDMI mode\n",
     .sleeps = {1000}},
    // System commands.
    {.json = R"({"cmd":"reboot"})", .commands = {"reboot"}},
    {.json = R"({"cmd":"shutdown"})", .commands = {"shutdown"}},
    {.json = R"({"cmd":"restart"})", .exits = {3}},
    {.json = R"({"cmd":"rc","name":"recalibrate"})",
     .commands = {"mount -o rw,remount /boot", "rm -f /boot/rxdecoder.cal", "umount /boot", "mount /boot",
                  "killall -q rxdecoder"}},
    {.json = R"({"cmd":"rc","name":"showchannels","value":"1"})",
     .status = [](StatusBlock& s) { s.channel_display = 1; }},
    {.json = R"({"cmd":"wlan","param":"scan","value":"0"})"},
    // Not configuration commands.
    {.json = R"({"cmd":"record","param":"start"})"},
    {.json = R"({"name":"video_bitrate","value":"9"})"},
    {.json = R"({"cmd":"updateparam","name":"video_bitrate","value":"9")"},
};

// Compares the two blocks byte by byte and names the first offset that differs, with both byte
// values, so a failure points at one field. An empty string means the blocks match.
std::string first_difference(const void* actual, const void* expected, size_t size) {
  auto* a = static_cast<const uint8_t*>(actual);
  auto* e = static_cast<const uint8_t*>(expected);
  for (size_t i = 0; i < size; ++i) {
    if (a[i] != e[i]) return "offset " + std::to_string(i) + ": " + std::to_string(a[i]) + " instead of " + std::to_string(e[i]);
  }
  return {};
}

// Programs restarted after a failed save would take the old file for the new
// settings: nothing is restarted, and the failure is in the log.
TEST_F(ConfigCommandsTest, FailedSaveRestartsNothing) {
  // Three commands whose successful saves are followed by different work: a killall with an RC
  // state change, an HDMI script with killall, and the touch of wlan.update.
  for (const char* json : {R"({"cmd":"updateparam","name":"rxdecoder_enabled","value":"true"})",
                           R"({"cmd":"updateparam","name":"hdmi_enabled","value":"1"})",
                           R"({"cmd":"updateparam","name":"wifi","value":"2","value8":"Pocket"})"}) {
    reset();
    // With the boot folder gone, the new settings file cannot be opened, just as after a failed
    // remount.
    fs::remove_all(root_ / "boot");  // the remount failed: the file cannot be opened
    EXPECT_EQ(handle(json), "Save config\nSave config failed\n") << json;
    // Only the remount runs. The save stops at once when the file cannot be opened, so no return
    // to read-only, copy to the run folder, killall or touch follows.
    EXPECT_EQ(shell_.commands, std::vector<std::string>{"mount -o rw,remount /boot"}) << json;
    // The RC state is not dropped to kRcNoSignal as it is after a successful save.
    EXPECT_EQ(status_.rc_input_state, kRcActive) << json;
  }
}

TEST_F(ConfigCommandsTest, CommandsChangeSettingsAndRunTheirShellCommands) {
  for (const CommandCase& c : kCommandCases) {
    reset();
    const std::string log = handle(c.json);

    // The expected blocks start from the same base values as the fixture, then each row's
    // functions apply its changes.
    ConfigRecord expected_record = base_record();
    if (c.record) c.record(expected_record);
    StatusBlock expected_status = base_status();
    if (c.status) c.status(expected_status);
    std::vector<std::string> expected_commands = expand(c.commands);
    for (std::string& line : expected_commands) {
      // The run folder is known only once the scratch paths exist, so the row's placeholder
      // becomes the touch of wlan.update here.
      if (line == "<run>/wlan.update") line = "touch " + paths_.run_dir + "/wlan.update";
    }

    EXPECT_EQ(first_difference(&record_, &expected_record, sizeof record_), "") << c.json;
    EXPECT_EQ(first_difference(&status_, &expected_status, sizeof status_), "") << c.json;
    EXPECT_EQ(shell_.commands, expected_commands) << c.json;
    // The exact standard error text is checked, so a case that expects no log requires the handler
    // to write nothing there.
    EXPECT_EQ(log, c.log) << c.json;
    EXPECT_EQ(exits_, c.exits) << c.json;
    EXPECT_EQ(sleeps_, c.sleeps) << c.json;
    // None of these commands broadcasts; the commands that do have their own tests.
    EXPECT_TRUE(sink_.messages().empty()) << c.json;
  }
}

TEST_F(ConfigCommandsTest, PrintsCommandsOnStandardOutput) {
  const struct {
    const char* json;
    const char* out;
  } cases[] = {
      {R"({"cmd":"record"})", "config_parse_command {\"cmd\":\"record\"}\n"},
      {R"(not json)", "config_parse_command not json\n"},
      {R"({"cmd":"updateparam","name":"rxdecoder_mode","value":"pwm","value2":"sbus"})",
       "config_parse_command {\"cmd\":\"updateparam\",\"name\":\"rxdecoder_mode\",\"value\":\"pwm\",\"value2\":\"sbus\"}\n"
       "Need to update param rxdecoder_mode to pwm, sbus\n"
       "Set RC1 mode pwm, RC2 mode sbus\n"},
      {R"({"cmd":"updateparam","name":"wifi","value":"1","value4":"2","value5":"Home","value6":"pw",
           "value7":"2","value8":"AP","value9":"appw","value10":"2.4","value11":"6","value12":"CN"})",
       nullptr},
  };
  for (const auto& c : cases) {
    reset();
    handle(c.json);
    // The wifi case's output also begins with the config_parse_command line echoing the whole
    // text, so only the part it must contain is searched for.
    if (c.out != nullptr) {
      EXPECT_EQ(stdout_, c.out);
    } else {
      EXPECT_NE(stdout_.find("Need to update param wifi to 1, \n"
                             "\nnetwork iface 2 ssid Home pass pw\n"
                             "AP iface 2 ssid AP pass appw mode 2.4 channel 6 country CN\n\n"),
                std::string::npos)
          << stdout_;
    }
  }
}

TEST_F(ConfigCommandsTest, ConfigRequestBroadcastsTheReport) {
  // ap_iface is given a value so the record differs from its base; the broadcast must equal
  // config_report of the record as it stands after the command.
  copy_text(record_.ap_iface, "wlan0");
  EXPECT_EQ(handle(R"({"cmd":"configrequest"})"), "config request\n");
  ASSERT_EQ(sink_.messages().size(), 1u);
  EXPECT_EQ(sink_.messages()[0].flag, kFlagMessage);
  EXPECT_EQ(text_of(sink_.messages()[0].payload), config_report(record_, kInterfaces));
}

TEST_F(ConfigCommandsTest, WlanScanRepliesWithTheNetworkNames) {
  // A listing shaped like iwlist output; the expected reply joins the ESSID values in order with
  // commas, without their quotes.
  const std::string listing =
      "wlan0     Scan completed :\n"
      "          Cell 01 - Address: 00:11:22:33:44:55\n"
      "                    ESSID:\"Home\"\n"
      "          Cell 02 - Address: 00:11:22:33:44:66\n"
      "                    ESSID:\"Office\"\n";
  const struct {
    const char* value;
    std::vector<std::string> commands;
    std::string log;
    std::string reply;
  } cases[] = {
      {"2", {"iwlist wlan0 scan 2>/dev/null"},
       "scan Wi-Fi on wlan0\nscan results: {\"cmd\":\"wlanscan\",\"param\":\"2\",\"value\":\"Home,Office\"}\n",
       R"({"cmd":"wlanscan","param":"2","value":"Home,Office"})"},
      {"1", {"iwlist wifi0 scan 2>/dev/null"},
       "scan Wi-Fi on wifi0\nscan results: {\"cmd\":\"wlanscan\",\"param\":\"1\",\"value\":\"\"}\n",
       R"({"cmd":"wlanscan","param":"1","value":""})"},
      {"3", {}, "scan results: {\"cmd\":\"wlanscan\",\"param\":\"3\",\"value\":\"\"}\n",
       R"({"cmd":"wlanscan","param":"3","value":""})"},
  };
  for (const auto& c : cases) {
    reset();
    // Output exists only for the wlan0 scan, so the wifi0 scan reads nothing and replies with an
    // empty value. Value 3 runs no scan but still sends exactly one reply.
    shell_.output["iwlist wlan0 scan 2>/dev/null"] = listing;
    const std::string log = handle(std::string(R"({"cmd":"wlan","param":"scan","value":")") + c.value + "\"}");
    EXPECT_EQ(shell_.commands, c.commands) << c.value;
    EXPECT_EQ(log, c.log) << c.value;
    ASSERT_EQ(sink_.messages().size(), 1u) << c.value;
    EXPECT_EQ(text_of(sink_.messages()[0].payload), c.reply) << c.value;
  }
}

// Building the text with cJSON escapes quotes, backslashes and control bytes, so each hostile
// value arrives as one JSON string.
std::string command_json(const std::map<std::string, std::string>& members) {
  cJSON* object = cJSON_CreateObject();
  for (const auto& [name, value] : members) cJSON_AddStringToObject(object, name.c_str(), value.c_str());
  char* printed = cJSON_PrintUnformatted(object);
  std::string text = printed;
  cJSON_free(printed);
  cJSON_Delete(object);
  return text;
}

// Whatever a viewer sends, no part of it reaches a shell command line, the
// file keeps one setting per line, and the report stays valid JSON.
TEST_F(ConfigCommandsTest, HostileTextsReachNoShellLineAndBreakNothing) {
  // Holds quotes, command substitution, backticks, a pipe, "&&", a backslash, CR and LF before a
  // line shaped like a setting, a bracketed section name and a control byte.
  const std::string hostile = "HOSTILE\"'$(reboot);`reboot`|reboot&&\\\r\nhdmi_enabled=1\n[x]\x01";
  const std::vector<std::pair<std::string, std::string>> commands = {
      {"configrequest", ""}, {"wlan", ""}, {"rc", "recalibrate"}, {"rc", "showchannels"},
      {"updateparam", "rxdecoder_enabled"}, {"updateparam", "rxdecoder_mode"}, {"updateparam", "rxdecoder_map"},
      {"updateparam", "rxdecoder_speed"}, {"updateparam", "rxdecoder_pan"}, {"updateparam", "rxdecoder_tilt"},
      {"updateparam", "rxdecoder_dutch"}, {"updateparam", "rxdecoder_pan_inv"}, {"updateparam", "rxdecoder_tilt_inv"},
      {"updateparam", "rxdecoder_dutch_inv"}, {"updateparam", "rxdecoder_exp"}, {"updateparam", "rxdecoder_abs"},
      {"updateparam", "internal_camera_enabled"}, {"updateparam", "internal_camera_fullscreen"},
      {"updateparam", "osd_enabled"}, {"updateparam", "hdmi_enabled"}, {"updateparam", "hdmimode"},
      {"updateparam", "osd_borders"}, {"updateparam", "osd_offset"}, {"updateparam", "osd_top_offset"},
      {"updateparam", "osd_bottom_offset"}, {"updateparam", "video_bitrate"},
      {"updateparam", "video_transcode_enabled"}, {"updateparam", "disable_video_stream"},
      {"updateparam", "video_hflip"}, {"updateparam", "video_vflip"}, {"updateparam", "video_resolution"},
      {"updateparam", "wifi"}, {"updateparam", hostile},
  };
  for (const auto& [cmd, name] : commands) {
    // Every member a command might read gets the hostile text; "param":"scan" makes the wlan
    // command attempt a scan with it.
    std::map<std::string, std::string> members = {{"cmd", cmd}, {"name", name}, {"param", "scan"}, {"value", hostile}};
    for (int number = 2; number <= 12; ++number) members["value" + std::to_string(number)] = hostile;
    handle(command_json(members));
  }
  // Checked once after every command has run, so no shell line from any of them may carry the text
  // or its embedded command.
  for (const std::string& line : shell_.commands) {
    EXPECT_EQ(line.find("HOSTILE"), std::string::npos) << line;
    EXPECT_EQ(line.find("reboot"), std::string::npos) << line;
  }

  ConfigRecord loaded{};
  StatusBlock status{};
  // Loading the saved file back shows what actually reached it.
  ASSERT_EQ(load_config(loaded, status, paths_), 0);
  // The injected "hdmi_enabled=1" stayed inside the PSK value instead of becoming a setting of its
  // own.
  EXPECT_EQ(loaded.hdmi_enabled, 0);
  // As stored, the PSK has lost its double quote, CR, LF and control byte but keeps every other
  // character.
  EXPECT_EQ(field_text(loaded.wifi_psk), "HOSTILE'$(reboot);`reboot`|reboot&&\\hdmi_enabled=1[x]");

  sink_.clear();
  handle(R"({"cmd":"configrequest"})");
  ASSERT_EQ(sink_.messages().size(), 1u);
  EXPECT_TRUE(is_strict_json(text_of(sink_.messages()[0].payload)));
  cJSON* report = cJSON_Parse(text_of(sink_.messages()[0].payload).c_str());
  ASSERT_NE(report, nullptr);
  // In the report the double quote survives as a JSON escape, while CR, LF and the control byte
  // are gone.
  EXPECT_STREQ(cJSON_GetObjectItem(report, "lan_ssid")->valuestring,
               "HOSTILE\"'$(reboot);`reboot`|reboot&&\\hdmi_enabled=1[x]");
  cJSON_Delete(report);
}

}  // namespace
