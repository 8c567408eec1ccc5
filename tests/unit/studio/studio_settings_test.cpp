/*
 * Checks the settings text format two ways. First, text from format_studio_settings read back by
 * parse_studio_settings gives the same URL and presets. Second, hand-edited text with comment
 * lines, CR LF endings and damaged preset lines keeps the good lines and drops the rest. The
 * second test saves through a BootPartition backed by a RecordingShell, which must remount the
 * folder writable first, then loads the file back.
 */
#include "studio/studio_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "tests/support/recording_shell.h"

namespace {

TEST(StudioSettings, ReadsWhatItWritesAndSkipsDamagedLines) {
  StudioSettings settings;
  settings.stream_url = "rtmps://live.example.com:443/app/key-123";
  // Presets at index 0 and 127 sit at both ends of the array, so an off-by-one in numbering would
  // show.
  settings.presets[0] = GimbalAngles{-204, 12.5};
  settings.presets[127] = GimbalAngles{0, -90};
  const StudioSettings again = parse_studio_settings(format_studio_settings(settings));
  EXPECT_EQ(again.stream_url, settings.stream_url);
  // Every preset is compared, so presets left unset must also come back unset, not as zero angles.
  for (size_t number = 0; number < kPresetCount; ++number) {
    SCOPED_TRACE(number);
    ASSERT_EQ(again.presets[number].has_value(), settings.presets[number].has_value());
    if (!settings.presets[number]) continue;
    EXPECT_EQ(again.presets[number]->pan, settings.presets[number]->pan);
    EXPECT_EQ(again.presets[number]->tilt, settings.presets[number]->tilt);
  }

  const StudioSettings edited = parse_studio_settings(
      "# edited on a PC\r\n"
      "stream_url=rtmp://host/app/k\r\n"
      "preset_1=10 20\r\n"
      "preset_2=10\n"        // tilt missing
      "preset_3=a b\n"
      "preset_128=1 1\n"     // beyond the last preset
      "preset_-1=1 1\n"
      "preset_4=1 2 3\n"
      "preset_5=-7.5 3");  // no line end
  EXPECT_EQ(edited.stream_url, "rtmp://host/app/k");
  // The trailing CR does not spoil the value: preset 1 still reads tilt 20.
  ASSERT_TRUE(edited.presets[1]);
  EXPECT_EQ(edited.presets[1]->tilt, 20);
  // Presets 2, 3 and 4 are each dropped whole (one number, non-numbers, three numbers) rather than
  // half-filled.
  EXPECT_FALSE(edited.presets[2]);
  EXPECT_FALSE(edited.presets[3]);
  EXPECT_FALSE(edited.presets[4]);
  // The last line is read even without a line end, and negative fractions such as -7.5 parse.
  ASSERT_TRUE(edited.presets[5]);
  EXPECT_EQ(edited.presets[5]->pan, -7.5);
}

TEST(StudioSettings, SavedThroughTheBootWriterAndLoadedBack) {
  // The process id keeps parallel test runs from sharing a folder.
  const auto folder = std::filesystem::temp_directory_path() / ("studio_settings_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "quelvarin-studio.conf").string();
  RecordingShell shell;
  BootPartition boot(shell, folder.string());
  StudioSettings settings;
  settings.presets[7] = GimbalAngles{45, -10};
  ASSERT_TRUE(save_studio_settings(boot, path, settings));
  EXPECT_EQ(shell.commands.front(), "mount -o rw,remount " + folder.string()) << "the partition is made writable";
  const StudioSettings loaded = load_studio_settings(path);
  ASSERT_TRUE(loaded.presets[7]);
  EXPECT_EQ(loaded.presets[7]->pan, 45);
  // A missing file gives default settings with no presets, not an error.
  EXPECT_FALSE(load_studio_settings((folder / "missing").string()).presets[7]);
  std::filesystem::remove_all(folder);
}

}  // namespace
