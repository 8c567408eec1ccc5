// The calibration file and the RC state machine behind it. Input: [file
// length][file bytes][flags], then frames of [source, count][clock step]
// [count values u16]. A whole file is loaded as the table and a short one as
// none, the state machine writes only its own status fields, and every
// published position is a number from -1 to +1. Saves go through the boot
// partition writer to /dev/shm.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <unistd.h>

#include "common/boot_partition.h"
#include "fuzz/fuzz_support.h"
#include "rxdecoder/calibration.h"
#include "tests/support/recording_shell.h"

namespace {

DiscardLog discard_log;

const std::string& scratch_file() {
  static const std::string path = [] {
    std::string name = "/dev/shm/fuzz-calibration.XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd >= 0) close(fd);
    std::atexit([] { std::remove(scratch_file().c_str()); });
    return name;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static StatusGuard guard = [] {
    StatusGuard made;
    FUZZ_ALLOW(made, rc_activity_time);
    FUZZ_ALLOW(made, rc_status);
    FUZZ_ALLOW(made, rc_input_state);
    FUZZ_ALLOW(made, channel_display);
    FUZZ_ALLOW(made, channel_values);
    FUZZ_ALLOW(made, channel_functions);
    FUZZ_ALLOW(made, function_raw_values);
    FUZZ_ALLOW(made, function_positions);
    FUZZ_ALLOW(made, function_proportions);
    FUZZ_ALLOW(made, rc_switch);
    FUZZ_ALLOW(made, rc_directions);
    FUZZ_ALLOW(made, mailbox);
    return made;
  }();
  guard.reset();
  StatusBlock& status = guard.block;
  zero_rc_areas(status);
  for (uint8_t& function : status.channel_functions) function = kNoRcFunction;
  status.channel_functions[0] = 0;  // PAN
  status.channel_functions[1] = 1;  // TILT
  status.channel_functions[2] = 5;  // EV
  guard.snapshot();

  FuzzInput input(data, size);
  const auto [file, file_length] = input.bytes(input.byte());
  std::FILE* out = std::fopen(scratch_file().c_str(), "wb");
  FUZZ_CHECK(out != nullptr);
  if (file_length > 0) std::fwrite(file, 1, file_length, out);
  std::fclose(out);

  RecordingShell shell;
  BootPartition boot{shell, "/boot"};
  CalibrationMachine machine{status, boot, scratch_file(), (input.byte() & 1) != 0};
  uint32_t now = 10000;
  const bool whole = file_length >= kCalibrationFileSize;
  FUZZ_CHECK(machine.load_calibration(now) == whole);
  FUZZ_CHECK(machine.table() == (whole ? calibration_from_file_bytes(std::span(file, file_length)) : CalibrationTable{}));

  while (!input.empty()) {
    const uint8_t shape = input.byte();
    now += input.byte() * 20u;
    const uint8_t source = shape >> 7;
    const size_t count = shape & 0x0F;
    uint16_t values[16];
    for (size_t i = 0; i < count; ++i) values[i] = input.le16() % 4096;
    if (shape & 0x40) {
      machine.on_lost(source, now);
    } else {
      machine.on_frame(source, values, count, now);
    }
    FUZZ_CHECK(machine.state() <= kRcActive);
    FUZZ_CHECK(terminated(status.rc_status));
    for (double position : status.function_positions) FUZZ_CHECK(std::isfinite(position) && std::fabs(position) <= 1);
  }
  guard.check();
  return 0;
}
