/*
 * Checks BootPartition's file writes against the real file system. RecordingFiles passes each call
 * on to system_boot_files(), records it by name, and can make one chosen call fail. Each test gets
 * a fresh folder under the temp directory holding a settings.conf that reads "old". BootPartition
 * gets a RecordingShell, so its mount commands are recorded rather than run. The tests pin the
 * order of the file calls, which calls follow each kind of failure, and whether /boot is returned
 * to read-only under each WhenNotOpened policy.
 */
#include "common/boot_partition.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/recording_shell.h"

namespace {

namespace fs = std::filesystem;

// The real calls, each one recorded; the call named in fail returns -1 instead.
class RecordingFiles : public BootFiles {
 public:
  // Only the file name is recorded, so the expectations do not depend on the temporary folder's
  // full path.
  int open_for_writing(const std::string& path) override {
    calls.push_back("open " + fs::path(path).filename().string());
    return fail == "open" ? -1 : system_boot_files().open_for_writing(path);
  }
  // A failing write sets errno to EIO before returning -1, so the code under test sees an error
  // number as well as a failed count.
  long write(int fd, const char* bytes, size_t count) override {
    calls.push_back("write " + std::to_string(count));
    if (fail != "write") return system_boot_files().write(fd, bytes, count);
    errno = EIO;
    return -1;
  }
  int flush(int fd) override {
    calls.push_back("flush");
    return fail == "flush" ? -1 : system_boot_files().flush(fd);
  }
  // close and remove are always passed on and never fail, so the cleanup after another failure
  // really removes the temporary file.
  int close(int fd) override {
    calls.push_back("close");
    return system_boot_files().close(fd);
  }
  int rename(const std::string& from, const std::string& to) override {
    calls.push_back("rename " + fs::path(from).filename().string() + " " + fs::path(to).filename().string());
    return fail == "rename" ? -1 : system_boot_files().rename(from, to);
  }
  int remove(const std::string& path) override {
    calls.push_back("remove " + fs::path(path).filename().string());
    return system_boot_files().remove(path);
  }
  void flush_folder(const std::string& folder) override {
    calls.push_back("flush folder " + fs::path(folder).filename().string());
    system_boot_files().flush_folder(folder);
  }

  // Names the one call to fail, one of "open", "write", "flush" or "rename"; an empty name lets
  // every call through.
  std::string fail;
  std::vector<std::string> calls;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class BootPartitionTest : public testing::Test {
 protected:
  BootPartitionTest() {
    fs::create_directories(folder);
    std::ofstream(file) << "old";
  }
  ~BootPartitionTest() override { fs::remove_all(folder); }

  // The process id in the name keeps concurrent runs from sharing a folder; the destructor removes
  // the folder whole.
  const fs::path folder = fs::temp_directory_path() / ("boot_partition_test_" + std::to_string(getpid()));
  const fs::path file = folder / "settings.conf";
  RecordingShell shell;
  RecordingFiles files;
  BootPartition boot{shell, "/boot", files};
};

// The new bytes reach the disk before the rename makes them the file, and the
// folder is flushed after it: a power cut at any point leaves the old or the
// new file whole.
TEST_F(BootPartitionTest, WritesFlushesRenamesThenFlushesTheFolder) {
  // "new bytes" is 9 bytes long, and one "write 9" is expected: the content goes to
  // settings.conf.new in a single write.
  EXPECT_EQ(boot.write_file(file.string(), "new bytes"), BootPartition::Written::kDone);
  const std::vector<std::string> expected = {
      "open settings.conf.new", "write 9", "flush", "close", "rename settings.conf.new settings.conf",
      "flush folder " + folder.filename().string(),
  };
  EXPECT_EQ(files.calls, expected);
  EXPECT_EQ(read_file(file), "new bytes");
  EXPECT_EQ(shell.commands, (std::vector<std::string>{"mount -o rw,remount /boot", "umount /boot", "mount /boot"}));
}

TEST_F(BootPartitionTest, AFailedStepKeepsTheOldFile) {
  struct Case {
    const char* fail;
    BootPartition::Written result;
    std::vector<std::string> calls;
  };
  // After a successful open, every failure closes the descriptor and removes settings.conf.new. A
  // failed write skips the flush, and a failed rename comes after the close. A failed open leaves
  // nothing to close.
  const Case cases[] = {
      {"open", BootPartition::Written::kNotOpened, {"open settings.conf.new"}},
      {"write", BootPartition::Written::kWriteFailed,
       {"open settings.conf.new", "write 9", "close", "remove settings.conf.new"}},
      {"flush", BootPartition::Written::kWriteFailed,
       {"open settings.conf.new", "write 9", "flush", "close", "remove settings.conf.new"}},
      {"rename", BootPartition::Written::kWriteFailed,
       {"open settings.conf.new", "write 9", "flush", "close", "rename settings.conf.new settings.conf",
        "remove settings.conf.new"}},
  };
  // The cases share one fixture, so the file must still read "old" after each failure for the next
  // case to start from the same state.
  for (const Case& c : cases) {
    files.calls.clear();
    files.fail = c.fail;
    EXPECT_EQ(boot.write_file(file.string(), "new bytes"), c.result) << c.fail;
    EXPECT_EQ(files.calls, c.calls) << c.fail;
    EXPECT_EQ(read_file(file), "old") << c.fail;
    EXPECT_FALSE(fs::exists(folder / "settings.conf.new")) << c.fail;
  }
}

// What each caller's policy does when the file can or cannot be opened: the
// configuration save stops at once when it cannot (there is nothing to put
// back), the calibration save always returns /boot to read-only.
TEST_F(BootPartitionTest, ReturnsToReadOnlyAsTheCallerAsks) {
  using WhenNotOpened = BootPartition::WhenNotOpened;
  struct Case {
    WhenNotOpened policy;
    bool openable;
    BootPartition::Written written;
    bool back_to_read_only;
  };
  constexpr Case cases[] = {
      {WhenNotOpened::kEndAfterRemount, true, BootPartition::Written::kDone, true},
      {WhenNotOpened::kEndAfterRemount, false, BootPartition::Written::kNotOpened, false},
      {WhenNotOpened::kReturnToReadOnly, true, BootPartition::Written::kDone, true},
      {WhenNotOpened::kReturnToReadOnly, false, BootPartition::Written::kNotOpened, true},
  };
  for (const Case& c : cases) {
    shell.commands.clear();
    files.fail = c.openable ? "" : "open";
    EXPECT_EQ(boot.write_file(file.string(), "bytes", {}, c.policy), c.written);
    std::vector<std::string> expected = {"mount -o rw,remount /boot"};
    // The return to read-only is umount followed by mount; it is left out only when
    // kEndAfterRemount meets a file that cannot be opened.
    if (c.back_to_read_only) expected.insert(expected.end(), {"umount /boot", "mount /boot"});
    EXPECT_EQ(shell.commands, expected) << static_cast<int>(c.policy) << " " << c.openable;
  }
}

}  // namespace
