#include "common/boot_partition.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/recording_shell.h"
#include "tests/support/scratch_boot.h"

namespace {

using Commands = std::vector<std::string>;
using WhenNotOpened = BootPartition::WhenNotOpened;

// What each caller's policy does when the file can or cannot be opened: the
// configuration save stops at once when it cannot (there is nothing to put
// back), the calibration save always returns /boot to read-only.
TEST(BootPartition, ReturnsToReadOnlyAsTheCallerAsks) {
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
    ScratchBoot scratch;
    const std::string boot = (scratch.root() / "boot").string();
    const std::string path = c.openable ? boot + "/file" : boot + "/missing/file";
    RecordingShell shell;
    BootPartition partition(shell, boot);
    EXPECT_EQ(partition.write_file(path, "bytes", {}, c.policy), c.written);
    Commands expected = {"mount -o rw,remount " + boot};
    if (c.back_to_read_only) expected.insert(expected.end(), {"umount " + boot, "mount " + boot});
    EXPECT_EQ(shell.commands, expected) << static_cast<int>(c.policy) << " " << c.openable;
  }
}

}  // namespace
