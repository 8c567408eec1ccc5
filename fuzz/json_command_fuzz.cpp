// A JSON command text from the mailbox through both handlers, as the mailbox
// thread runs it: the configuration commands (with a recording shell and a
// scratch boot partition in /dev/shm, so saves are real file replaces), then
// the camera dispatcher (with a recording camera port). The input is the text.
// Every reply that is JSON must parse, every text setting must stay
// NUL-terminated, and no shell command may carry a line break.
#include <cjson/cJSON.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "camhub/camera/dispatcher.h"
#include "camhub/config/config_commands.h"
#include "common/boot_partition.h"
#include "common/text.h"
#include "fuzz/config_record_checks.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/camera_rig.h"
#include "tests/support/recording_shell.h"
#include "tests/support/recording_sink.h"

namespace fs = std::filesystem;

namespace {

DiscardLog discard_log;

// One scratch boot partition for the run, removed at exit; the folder of a
// killed run is left in /dev/shm for whoever looks at the finding.
char scratch_root[] = "/dev/shm/fuzz-json-command.XXXXXX";

const ConfigPaths& scratch_paths() {
  static const ConfigPaths paths = [] {
    const fs::path root = mkdtemp(scratch_root);
    fs::create_directory(root / "boot");
    fs::create_directory(root / "run");
    ConfigPaths made;
    made.read_path = root / "boot" / "quelvarin-pocket.conf";
    made.boot_path = made.read_path;
    made.run_dir = root / "run";
    made.calibration_path = root / "boot" / "rxdecoder.cal";
    return made;
  }();
  static const bool cleanup = std::atexit([] { fs::remove_all(scratch_root); }) == 0;
  (void)cleanup;
  return paths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CameraRig rig;
  copy_text(rig.config.camera_iface, "wifi0");
  rig.config.ap_mode = 2;
  rig.status.rc_input_state = kRcActive;
  RecordingShell shell;
  BootPartition boot{shell, "/boot"};
  RecordingSink sink;
  ConfigCommandHooks hooks;
  hooks.exit_program = [](int) {};
  hooks.sleep = [](uint32_t) {};
  hooks.interfaces = [] { return std::string(R"({"name":"wlan0","addr":"192.168.4.1"})"); };
  ConfigCommands config{rig.config, rig.status, shell, boot, sink, scratch_paths(), hooks};
  TrackingRestore tracking_restore;
  CameraDispatcher dispatcher{rig.commands, rig.gimbal, rig.status, tracking_restore, [](uint32_t) {}};

  const JsonCommand json(text.c_str());
  config.handle(json);
  dispatcher.dispatch_camera_command(json);

  for (const RecordedMessage& message : sink.messages()) {
    if (message.payload.empty() || message.payload[0] != '{') continue;
    const std::string reply(message.payload.begin(), message.payload.end());
    cJSON* parsed = cJSON_Parse(reply.c_str());
    FUZZ_CHECK(parsed != nullptr);
    cJSON_Delete(parsed);
  }
  for (const std::string& command : shell.commands) {
    FUZZ_CHECK(command.find_first_of("\r\n") == std::string::npos);
  }
  const ConfigRecord& record = rig.config;
  check_record_texts(record);
  FUZZ_CHECK(terminated(rig.status.mailbox));
  return 0;
}
