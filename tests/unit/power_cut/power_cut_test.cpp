// Power cuts during saves: a child process saves the configuration file (or
// the calibration file) in a loop, alternating two contents, and is killed
// with SIGKILL at a random moment; then the file is loaded as at the next
// boot. It must always be one of the two contents, whole.
//
// What this proves: the atomic replace (write beside, sync, rename over) never
// leaves a truncated or mixed file, whatever instant the writer dies at. A
// killed process loses nothing that it already wrote to the page cache, so
// this does not model the loss of unsynced data in a real power cut; the sync
// before the rename is what covers that on the box.
//
// QP_POWER_CUTS sets the number of kills per file (default 200; the soak
// script runs 1000).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <thread>
#include <string>

#include "camhub/config/config_file.h"
#include "common/boot_partition.h"
#include "common/log.h"
#include "common/text.h"
#include "rxdecoder/calibration.h"
#include "tests/support/recording_shell.h"
#include "tests/support/scratch_boot.h"

namespace fs = std::filesystem;

namespace {

class DiscardLog : public LogSink {
 public:
  void write(LogStream, std::string_view) override {}
};

int power_cuts() {
  const char* count = std::getenv("QP_POWER_CUTS");
  return count != nullptr ? std::max(1, std::atoi(count)) : 200;
}

std::string file_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Outcome {
  int old_or_new[2] = {0, 0};
  int other = 0;
};

// Runs save(i) for i = 0, 1, 2, ... in a child until it is killed, then calls
// check() for the file left behind; repeated power_cuts() times. The child
// tells the parent of each save it completes, so the kill moments are spread
// over about two saves as long as they take on this machine (a loaded machine
// or a sanitizer build is many times slower): after save 1 the file is the
// new one, a kill during save 2 or 3 leaves the old or the new one.
Outcome cut_power_during(const std::function<void(int)>& save, const std::function<int()>& check) {
  std::mt19937 random(12);
  Outcome outcome;
  for (int cut = 0; cut < power_cuts(); ++cut) {
    int saved[2];
    EXPECT_EQ(pipe(saved), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(saved[0]);
      DiscardLog discard;
      ScopedLogSink quiet(discard);
      for (int i = 0;; ++i) {
        save(i);
        if (write(saved[1], "s", 1) != 1) _exit(1);
      }
    }
    EXPECT_GT(child, 0);
    close(saved[1]);
    char done[2];
    const auto wait_for_save = [&] { return read(saved[0], done, 1) == 1; };
    const bool first = wait_for_save();
    const auto start = std::chrono::steady_clock::now();
    const bool second = first && wait_for_save();
    const auto one_save = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(second) << "the saving child ended by itself";
    const auto window = std::max<int64_t>(1, 2 * std::chrono::duration_cast<std::chrono::microseconds>(one_save).count());
    std::this_thread::sleep_for(std::chrono::microseconds(random() % window));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(saved[0]);
    EXPECT_TRUE(WIFSIGNALED(status));
    const int which = check();
    if (which < 0) {
      ++outcome.other;
    } else {
      ++outcome.old_or_new[which];
    }
  }
  return outcome;
}

// Every cut left the old or the new file, and both were seen.
void expect_never_torn(const Outcome& outcome) {
  EXPECT_EQ(outcome.other, 0);
  EXPECT_GT(outcome.old_or_new[0], 0);
  EXPECT_GT(outcome.old_or_new[1], 0);
  std::printf("%d power cuts: old/new file %d/%d, torn %d\n", power_cuts(), outcome.old_or_new[0],
              outcome.old_or_new[1], outcome.other);
}

ConfigRecord record_with_ssid(const char* ssid) {
  ConfigRecord record{};
  copy_text(record.ap_ssid, ssid);
  copy_text(record.rc_input_map, "pan,tilt,record");
  record.video_width = 1920;
  record.video_height = 1080;
  return record;
}

}  // namespace

TEST(PowerCut, ConfigurationFileIsAlwaysTheOldOrTheNewOneWhole) {
  ScratchBoot scratch;
  const ConfigPaths paths = scratch.paths();
  // Different lengths, so a torn file could not pass for either.
  const ConfigRecord records[2] = {record_with_ssid("quelvarin"), record_with_ssid("a-much-longer-network-name")};
  const std::string texts[2] = {config_file_text(records[0]), config_file_text(records[1])};
  RecordingShell shell;
  BootPartition boot(shell, scratch.root() / "boot");
  {
    DiscardLog discard;
    ScopedLogSink quiet(discard);
    save_config(records[0], boot, paths);
  }

  const Outcome outcome = cut_power_during(
      [&](int i) {
        shell.commands.clear();
        save_config(records[i % 2], boot, paths);
      },
      [&] {
        const std::string left = file_bytes(paths.boot_path);
        ConfigRecord loaded{};
        StatusBlock status{};
        EXPECT_EQ(load_config(loaded, status, paths), 0);
        for (int which = 0; which < 2; ++which) {
          if (left == texts[which] && config_file_text(loaded) == texts[which]) return which;
        }
        ADD_FAILURE() << "torn configuration file:\n" << left;
        return -1;
      });
  expect_never_torn(outcome);
}

TEST(PowerCut, CalibrationFileIsAlwaysTheOldOrTheNewOneWhole) {
  ScratchBoot scratch;
  const std::string path = scratch.root() / "boot" / "rxdecoder.cal";
  CalibrationTable tables[2];
  for (size_t i = 0; i < kRcChannels; ++i) {
    tables[0][i] = {1000, 2000, 1500};
    tables[1][i] = {static_cast<uint16_t>(900 + i), static_cast<uint16_t>(2100 - i), static_cast<uint16_t>(1490 + i)};
  }
  const auto image = [&](int which) {
    const auto bytes = calibration_file_bytes(tables[which]);
    return std::string(bytes.begin(), bytes.end());
  };
  RecordingShell shell;
  BootPartition boot(shell, scratch.root() / "boot");
  boot.write_file(path, image(0));

  const Outcome outcome = cut_power_during(
      [&](int i) {
        shell.commands.clear();
        boot.write_file(path, image(i % 2));
      },
      [&] {
        StatusBlock status{};
        DiscardLog discard;
        ScopedLogSink quiet(discard);
        CalibrationMachine machine(status, boot, path, false);
        EXPECT_TRUE(machine.load_calibration(1000));
        const std::string left = file_bytes(path);
        for (int which = 0; which < 2; ++which) {
          if (left == image(which) && machine.table() == tables[which]) return which;
        }
        ADD_FAILURE() << "torn calibration file of " << left.size() << " bytes";
        return -1;
      });
  expect_never_torn(outcome);
}
