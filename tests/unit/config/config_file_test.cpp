/*
 * Tests the config file loader and saver, the RC channel map and the libinih parsing they depend
 * on. The ConfigDir fixture writes text to a scratch read path and loads it into its own record
 * and status block. Table cases compare the loaded record byte by byte against a zero record that
 * each case edits. Save tests give save_config a BootPartition over a shell that records commands,
 * then check the written text, the command order and the log lines held by the global LogCapture.
 * Later tests cover round trips, stripping of control characters, overlapping saves from two
 * threads and saves that fail partway.
 */
#include "camhub/config/config_file.h"

#include <gtest/gtest.h>
#include <ini.h>
#include <signal.h>
#include <sys/resource.h>

#include <array>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "protocol/rc_functions.h"
#include "common/text.h"
#include "tests/support/config_samples.h"
#include "tests/support/recording_shell.h"
#include "tests/support/scratch_boot.h"
#include "tests/support/log_capture.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Every log line of this test program is read here, not on the terminal.
LogCapture log_lines;

// Expected code for every channel that a map leaves without a function.
constexpr uint8_t kNone = kNoRcFunction;
// 31 commas separate 32 empty names, one for each RC channel, and a loaded record with an empty
// map is expected to hold this text.
const std::string kDefaultMap(31, ',');

// Binary mode keeps CR bytes, so results can be compared with CR LF text such as the golden file.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream flushes and closes at the end of the statement, so the file is complete
// before the next line reads it.
void write_file(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Turns each LF into CR LF, for example "a\nb" into "a\r\nb", which matches the line ends
// save_config writes.
std::string with_crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Names the first byte where two records differ, or is empty when they match.
std::string first_difference(const ConfigRecord& actual, const ConfigRecord& expected) {
  // Compares raw bytes, so one message pinpoints a wrong field, for example "offset 12: 1 instead
  // of 0".
  auto* a = reinterpret_cast<const uint8_t*>(&actual);
  auto* e = reinterpret_cast<const uint8_t*>(&expected);
  for (size_t i = 0; i < sizeof(ConfigRecord); ++i) {
    if (a[i] != e[i]) {
      return "offset " + std::to_string(i) + ": " + std::to_string(a[i]) + " instead of " + std::to_string(e[i]);
    }
  }
  return {};
}

// Loads and saves in a scratch folder laid out like the box.
class ConfigDir : public testing::Test {
 protected:
  // Each test starts with fresh paths and an empty status block.
  void SetUp() override {
    paths_ = scratch_.paths();
    status_ = StatusBlock{};
  }

  // Returns load_config's result unchanged, so cases can assert 0 for success.
  int load(std::string_view file_text) {
    write_file(paths_.read_path, file_text);
    return load_config(record_, status_, paths_);
  }

  ScratchBoot scratch_;
  // Bound after scratch_ is constructed, because members are initialised in declaration order.
  const fs::path& root_ = scratch_.root();
  ConfigPaths paths_;
  ConfigRecord record_{};
  StatusBlock status_{};
};


// first_channels holds the expected codes of channels 1 to 4; channels 5 onward are expected to
// stay kNone.
struct LoadCase {
  const char* what;
  std::string file;
  void (*expect)(ConfigRecord&);  // changes from a zero record; an empty map stands for the default
  std::array<uint8_t, 4> first_channels = {kNone, kNone, kNone, kNone};
};

const std::string kLongPiece(191, 'x');  // "ap_ssid=" and this fill one 199-character piece

const LoadCase kLoadCases[] = {
    {"non-zero boolean is 1", "hdmi_enabled=5\r\n", [](ConfigRecord& r) { r.hdmi_enabled = 1; }},
    {"boolean without digits is 0", "hdmi_enabled=abc\r\nosd_enabled= 7x\r\n",
     [](ConfigRecord& r) { r.osd_enabled = 1; }},
    {"integers read like strtol and saturate",
     "video_bitrate=99999999999\nvideo_width=-99999999999\nvideo_height=  +42px\nap_channel=abc\n",
     [](ConfigRecord& r) {
       // 99999999999 does not fit in 32 bits and saturates; ap_channel=abc has no digits and stays
       // 0.
       r.video_bitrate = INT32_MAX;
       r.video_width = INT32_MIN;
       // Leading blanks and a plus sign are accepted and the trailing "px" is ignored, as strtol
       // does.
       r.video_height = 42;
     }},
    {"byte settings keep the low 8 bits", "osd_border_width=300\nosd_top_offset=-1\nosd_bottom_offset=99999999999\n",
     [](ConfigRecord& r) {
       // 300 is 0x12C, whose low byte 0x2C is 44, and -1 keeps the byte 0xFF, which is 255.
       r.osd_border_width = 44;
       r.osd_top_offset = 255;
       r.osd_bottom_offset = 255;
     }},
    {"texts are cut to their field", "rc_input_mode=pwmabc\nap_country=ABCDEFGHIJKL\nrc2_input_mode=sbus\n",
     [](ConfigRecord& r) {
       // The cuts leave room for a terminating NUL, so rc_input_mode keeps 5 characters and
       // ap_country keeps 9.
       copy_text(r.rc_input_mode, "pwmab");
       copy_text(r.ap_country, "ABCDEFGHI");
       copy_text(r.rc2_input_mode, "sbus");
     }},
    {"a text cut at a blank keeps no trailing blank", "ap_country=Internal camera\nap_iface=wlan0     more\n",
     [](ConfigRecord& r) {
       // "Internal camera" cut to 9 characters is "Internal " and the trailing blank is dropped;
       // the run of blanks after wlan0 goes the same way.
       copy_text(r.ap_country, "Internal");
       copy_text(r.ap_iface, "wlan0");
     }},
    {"quotes are removed from SSIDs and passphrases only",
     "ap_ssid=\"My Net\"\nwifi_ssid=My Net\ncamera_psk=a\"b\"c\nap_iface=\"wl\"\n",
     [](ConfigRecord& r) {
       // wifi_ssid has no quotes to remove, camera_psk loses quotes even in mid-text, and ap_iface
       // keeps them because it is neither an SSID nor a passphrase.
       copy_text(r.ap_ssid, "My Net");
       copy_text(r.wifi_ssid, "My Net");
       copy_text(r.camera_psk, "abc");
       copy_text(r.ap_iface, "\"wl\"");
     }},
    {"settings after a section line are rejected", "osd_enabled=1\n[network]\nhdmi_enabled=1\n",
     [](ConfigRecord& r) { r.osd_enabled = 1; }},
    {"names are case-sensitive", "HDMI_enabled=1\nhdmi_enabled =1\n", [](ConfigRecord& r) { r.hdmi_enabled = 1; }},
    {"map codes", "rc_input_map=tilt,pan,,zoom\n", [](ConfigRecord& r) { copy_text(r.rc_input_map, "tilt,pan,,zoom"); },
     {kRcTilt, kRcPan, kNone, kRcZoom}},
    {"map names are case-sensitive", "rc_input_map=Pan,tilt\n", [](ConfigRecord& r) { copy_text(r.rc_input_map, "Pan,tilt"); },
     {kNone, kRcTilt, kNone, kNone}},
    {"empty map becomes the default", "rc_input_map=\n", [](ConfigRecord&) {}},
    {"the rest of an over-long line is no setting", "ap_ssid=" + kLongPiece + "hdmi_enabled=1\n",
     [](ConfigRecord& r) { copy_text(r.ap_ssid, kLongPiece); }},
    {"the rest of an over-long line is no continuation", "ap_ssid=" + kLongPiece + "  tail\"\n",
     [](ConfigRecord& r) { copy_text(r.ap_ssid, kLongPiece); }},
    // A power cut can leave NUL bytes in the file.
    {"a NUL ends its line, not the next", "ap_ssid=ab\0cd\nvideo_width=5\n# comment\0\nhdmi_enabled=1\n"s,
     [](ConfigRecord& r) {
       // The s suffix makes a std::string that keeps the embedded NULs. "ab\0cd" keeps only "ab",
       // and the NUL in the comment line does not swallow hdmi_enabled.
       copy_text(r.ap_ssid, "ab");
       r.video_width = 5;
       r.hdmi_enabled = 1;
     }},
    {"blanks left at an end once control characters go are dropped", "ap_country=\x1E US\x01 \nap_iface=\x02\x03\n",
     [](ConfigRecord& r) { copy_text(r.ap_country, "US"); }},
    {"texts lose control characters as at every save", "ap_ssid=a\tb\nap_country=U\x01S\x7F\nrc_input_map=pan,\x1Btilt\n",
     [](ConfigRecord& r) {
       // Removing the tab, DEL and ESC leaves "pan,tilt", which then maps channels 1 and 2.
       copy_text(r.ap_ssid, "ab");
       copy_text(r.ap_country, "US");
       copy_text(r.rc_input_map, "pan,tilt");
     },
     {kRcPan, kRcTilt, kNone, kNone}},
};

TEST_F(ConfigDir, LoadStoresSettingsByKind) {
  for (const LoadCase& c : kLoadCases) {
    // Only the channel table is cleared here. record_ carries over between cases, so each
    // comparison also checks that load_config starts from a zero record.
    std::memset(&status_.channel_functions, 0, sizeof status_.channel_functions);
    ASSERT_EQ(load(c.file), 0) << c.what;
    ConfigRecord expected{};
    c.expect(expected);
    // Cases that give no map expect the default text.
    if (expected.rc_input_map[0] == '\0') copy_text(expected.rc_input_map, kDefaultMap);
    EXPECT_EQ(first_difference(record_, expected), "") << c.what;
    for (size_t channel = 0; channel < kRcChannels; ++channel) {
      // Channels past the fourth are expected to have no function.
      uint8_t code = channel < 4 ? c.first_channels[channel] : kNone;
      EXPECT_EQ(status_.channel_functions[channel], code) << c.what << ", channel " << channel + 1;
    }
  }
}

TEST_F(ConfigDir, MissingFileLeavesZeroRecord) {
  // The 0x5A fill shows that a failed load still zeroes the whole record, not just the fields it
  // would set.
  std::memset(&record_, 0x5A, sizeof record_);
  paths_.read_path = root_ / "absent.conf";
  EXPECT_EQ(load_config(record_, status_, paths_), -1);
  EXPECT_EQ(first_difference(record_, ConfigRecord{}), "");
}

TEST(RcMap, RebuildsTableFromNames) {
  struct Case {
    std::string map;
    std::array<uint8_t, 4> first;
    uint8_t rest;  // channels 5-32
  };
  // One orient-lock followed by 31 custom-focus-assistant names fills all 32 channels; the ",pan"
  // appended below is a 33rd entry and must be ignored.
  std::string thirty_two = "orient-lock";
  for (int i = 0; i < 31; ++i) thirty_two += ",custom-focus-assistant";
  // Blanks are not trimmed, so " pan" and "tilt " match nothing. Thirty-two leading commas push
  // "pan" past the last channel.
  const Case cases[] = {
      {"tilt,pan,,zoom", {kRcTilt, kRcPan, kNone, kRcZoom}, kNone},
      {" pan,tilt ,digital-zoom2", {kNone, kNone, kRcDigitalZoom2, kNone}, kNone},
      {"", {kNone, kNone, kNone, kNone}, kNone},
      {thirty_two + ",pan", {kRcOrientLock, kRcCustomFocusAssistant, kRcCustomFocusAssistant, kRcCustomFocusAssistant},
       kRcCustomFocusAssistant},
      {std::string(32, ',') + "pan", {kNone, kNone, kNone, kNone}, kNone},
  };
  for (const Case& c : cases) {
    StatusBlock status{};
    rebuild_rc_map(c.map, status);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(status.channel_functions[i], c.first[i]) << c.map << " channel " << i + 1;
    for (size_t i = 4; i < kRcChannels; ++i) EXPECT_EQ(status.channel_functions[i], c.rest) << c.map << " channel " << i + 1;
  }
}

// Code 22 has no name, and every named code maps back to itself.
TEST(RcFunctions, NamesAndCodesMatch) {
  EXPECT_EQ(rc_function_code("record-shot"), 3);
  EXPECT_EQ(rc_function_code("orient-lock"), 21);
  EXPECT_EQ(rc_function_code("Pan"), kNone);
  EXPECT_EQ(rc_function_name(17), "custom-focus-assistant");
  EXPECT_EQ(rc_function_name(22), "");
  for (uint8_t code = 0; code < kRcFunctionNames.size(); ++code) EXPECT_EQ(rc_function_code(rc_function_name(code)), code);
}

// The file syntax the loader relies on, as Debian's libinih gives it.
TEST(IniSyntax, MatchesTheFileFormat) {
  // calls logs one "section|name=value;" entry per handler call, so the order and the section of
  // each setting are checked together.
  struct Case {
    const char* what;
    std::string text;
    const char* calls;  // "section|name=value;" per handler call
    int result;
  };
  const Case cases[] = {
      {"colon separator", "a:1", "|a=1;", 0},
      {"blanks around name and value", " \t a \t=  1 2 \t\n", "|a=1 2;", 0},
      {"semicolon after a blank starts a comment", "a=1 ;c\nb=1;c\n", "|a=1;|b=1;c;", 0},
      {"hash inside a line is text", "a=1 #c\n", "|a=1 #c;", 0},
      {"comment lines", ";a=1\n#b=2\n  ;c=3\n", "", 0},
      {"byte-order mark", "\xEF\xBB\xBF" "a=1\n", "|a=1;", 0},
      {"continuation line repeats the name", "a=1\n  2\n", "|a=1;|a=2;", 0},
      {"section", "a=1\n[s x]\nb=2\n", "|a=1;s x|b=2;", 0},
      {"CR LF line ends", "a=1\r\nb=2\r\n", "|a=1;|b=2;", 0},
      {"line without separator", "a=1\nnothing\nb=2\n", "|a=1;|b=2;", 2},
      {"199-character pieces", "a=" + std::string(197, 'x') + "b=2\n", nullptr, 0},
  };
  for (const Case& c : cases) {
    std::string calls;
    // The lambda captures nothing and converts to the plain function pointer ini_parse_string
    // takes. The user pointer is &calls.
    int result = ini_parse_string(
        c.text.c_str(),
        [](void* user, const char* section, const char* name, const char* value) {
          *static_cast<std::string*>(user) += std::string(section) + "|" + name + "=" + value + ";";
          // A non-zero return accepts the pair. A line without a separator still makes
          // ini_parse_string return that line's number, 2 here, and parsing goes on.
          return 1;
        },
        &calls);
    // The over-long case builds its expected text here: the first 199 characters become one value
    // and the rest of the line is parsed as a new line, which is why the loader cases above treat
    // that rest as neither a setting nor a continuation.
    std::string expected = c.calls ? c.calls : "|a=" + std::string(197, 'x') + ";|b=2;";
    EXPECT_EQ(calls, expected) << c.what;
    EXPECT_EQ(result, c.result) << c.what;
  }
}

TEST_F(ConfigDir, SaveWritesGoldenTextAndCommands) {
  const ConfigRecord record = known_config_record();
  // The golden file is stored with LF ends and converted, because save writes CR LF.
  const std::string golden =
      with_crlf(read_file(fs::path(__FILE__).parent_path() / "golden" / "quelvarin-pocket.conf"));
  ASSERT_FALSE(golden.empty());
  // Old content must be fully replaced, not appended to.
  write_file(paths_.boot_path, "old text\r\n");
  RecordingShell shell;
  BootPartition boot(shell);

  // Clears earlier log lines so that only this save's output is compared.
  log_lines.take_err();
  EXPECT_EQ(save_config(record, boot, paths_), 0);
  EXPECT_EQ(log_lines.take_err(), "Save config\n");

  EXPECT_EQ(config_file_text(record), golden);
  EXPECT_EQ(read_file(paths_.boot_path), golden);
  // No temporary file may remain after a successful save.
  EXPECT_FALSE(fs::exists(paths_.boot_path + ".new"));
  // The partition is remounted read-write, unmounted and mounted again, then the file is copied to
  // run_dir with the CR at each line end removed.
  const std::vector<std::string> commands = {
      "mount -o rw,remount /boot",
      "umount /boot",
      "mount /boot",
      "cat " + paths_.boot_path + " | sed 's/\\r$//' > " + paths_.run_dir + "/quelvarin.conf",
  };
  EXPECT_EQ(shell.commands, commands);
}

TEST_F(ConfigDir, SavedFileLoadsBackTheSameRecord) {
  const ConfigRecord record = known_config_record();  // its SSID and passphrase hold blanks
  RecordingShell shell;
  BootPartition boot(shell);
  log_lines.take_err();
  save_config(record, boot, paths_);
  log_lines.take_err();

  ASSERT_EQ(load_config(record_, status_, paths_), 0);
  // The byte comparison covers every field, including the SSID and passphrase that hold blanks.
  EXPECT_EQ(first_difference(record_, record), "");
  EXPECT_EQ(field_text(record_.ap_ssid), "Pocket AP");
  EXPECT_EQ(status_.channel_functions[3], kRcZoom);
}

TEST_F(ConfigDir, DefaultMapIsWrittenAsThirtyOneCommas) {
  ASSERT_EQ(load("hdmi_enabled=1\n"), 0);
  // The default map is written out in full and followed by an empty line.
  EXPECT_NE(config_file_text(record_).find("\r\nrc_input_map=" + kDefaultMap + "\r\n\r\n"), std::string::npos);
}

TEST_F(ConfigDir, ControlCharactersNeverReachTheFile) {
  ConfigRecord record{};
  // Control characters are stripped at save, so the CR LF cannot start a new hdmi_enabled line,
  // and the newlines in the map cannot start a section.
  copy_text(record.ap_ssid, "evil\r\nhdmi_enabled=1");
  copy_text(record.rc_input_map, "pan\n[x]\ntilt");
  copy_text(record.ap_country, "U\tS\x7F");
  RecordingShell shell;
  BootPartition boot(shell);
  log_lines.take_err();
  save_config(record, boot, paths_);
  log_lines.take_err();

  ASSERT_EQ(load_config(record_, status_, paths_), 0);
  EXPECT_EQ(record_.hdmi_enabled, 0);
  EXPECT_EQ(field_text(record_.ap_ssid), "evilhdmi_enabled=1");
  EXPECT_EQ(field_text(record_.rc_input_map), "pan[x]tilt");
  EXPECT_EQ(field_text(record_.ap_country), "US");
}

// Commands and the RC control thread both save. A save that starts while
// another runs waits for it: the partition is never unmounted under a write
// and the file ends as one whole text.
TEST_F(ConfigDir, OverlappingSavesRunOneAfterTheOther) {
  // Two threads call run, so the command list is guarded by a mutex.
  class OverlapShell : public Shell {
   public:
    std::function<void()> on_first_command;
    int run(const std::string& command) override {
      bool first;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        first = commands_.empty();
        commands_.push_back(command);
      }
      // The hook runs outside the lock, since it calls commands(), which takes the same mutex.
      if (first) on_first_command();
      return 0;
    }
    int read_lines(const std::string&, const std::function<void(const std::string&)>&) override { return 0; }
    std::vector<std::string> commands() {
      std::lock_guard<std::mutex> lock(mutex_);
      return commands_;
    }

   private:
    std::mutex mutex_;
    std::vector<std::string> commands_;
  };

  const ConfigRecord first = known_config_record();
  ConfigRecord second = first;
  second.video_bitrate = 1234;
  OverlapShell shell;
  BootPartition boot(shell);
  std::thread other;
  // The second save starts inside the first; the first goes on once the second
  // has run a command of its own or has had ample chance to.
  shell.on_first_command = [&] {
    // The second save starts while the first is inside its first command, the read-write remount.
    other = std::thread([&] { save_config(second, boot, paths_); });
    // Up to 10000 yields give the second save time to run a command. If saves are serialised it
    // blocks instead, and the loop ends on the count.
    for (int turn = 0; turn < 10000 && shell.commands().size() < 2; ++turn) std::this_thread::yield();
  };
  log_lines.take_err();
  save_config(first, boot, paths_);
  other.join();
  log_lines.take_err();

  const std::vector<std::string> one_save = {
      "mount -o rw,remount /boot",
      "umount /boot",
      "mount /boot",
      "cat " + paths_.boot_path + " | sed 's/\\r$//' > " + paths_.run_dir + "/quelvarin.conf",
  };
  // Two complete sequences must appear back to back, with none of their commands interleaved.
  std::vector<std::string> expected = one_save;
  expected.insert(expected.end(), one_save.begin(), one_save.end());
  EXPECT_EQ(shell.commands(), expected);
  // The second save ran last, so the file must hold exactly its text.
  EXPECT_EQ(read_file(paths_.boot_path), config_file_text(second));
}

// A save that cannot write the whole text keeps the previous file and leaves
// the boot partition as the failed step found it.
TEST_F(ConfigDir, FailedSaveKeepsPreviousFile) {
  struct Case {
    const char* what;
    bool remove_boot_dir;
    rlim_t file_size_limit;
    size_t commands;  // a failed write still returns the partition to read-only
  };
  // Removing the boot directory stops the file from opening after the remount. A 100-byte size
  // limit makes the write fail after the unmount step, so the full four commands run.
  const Case cases[] = {
      {"file cannot be opened", true, RLIM_INFINITY, 1},
      {"write fails midway", false, 100, 4},
  };
  const std::string previous = with_crlf("# Quelvarin config file\n\nhdmi_enabled=1\n");
  for (const Case& c : cases) {
    // Recreated because the previous case removed it.
    fs::create_directories(root_ / "boot");
    write_file(paths_.boot_path, previous);
    if (c.remove_boot_dir) fs::remove_all(root_ / "boot");

    rlimit saved_limit;
    getrlimit(RLIMIT_FSIZE, &saved_limit);
    rlimit limit = saved_limit;
    limit.rlim_cur = c.file_size_limit;
    // SIGXFSZ is ignored so that crossing the limit makes the write fail instead of killing the
    // test process.
    auto saved_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    RecordingShell shell;
    BootPartition boot(shell);
    log_lines.take_err();
    const int result = save_config(known_config_record(), boot, paths_);
    const std::string log = log_lines.take_err();

    // Restored straight after the save, so the rest of the test and later tests write without the
    // limit.
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    EXPECT_EQ(result, -1) << c.what;
    EXPECT_EQ(log, "Save config\nSave config failed\n") << c.what;
    signal(SIGXFSZ, saved_handler);

    ASSERT_EQ(shell.commands.size(), c.commands) << c.what;
    EXPECT_EQ(shell.commands[0], "mount -o rw,remount /boot") << c.what;
    if (c.commands > 1) {
      EXPECT_EQ(shell.commands[1], "umount /boot") << c.what;
    }
    EXPECT_FALSE(fs::exists(paths_.boot_path + ".new")) << c.what;
    if (!c.remove_boot_dir) {
      // With the directory present, the earlier text must survive byte for byte.
      EXPECT_EQ(read_file(paths_.boot_path), previous) << c.what;
    }
  }
}

}  // namespace
