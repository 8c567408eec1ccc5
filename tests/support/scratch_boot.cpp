/*
 * Makes a unique folder under /tmp with boot/ and run/ in it, points both config paths at one file
 * in boot/, and removes the whole tree on destruction.
 */
#include "tests/support/scratch_boot.h"

#include <cstdlib>
#include <string>

ScratchBoot::ScratchBoot() {
  std::string name = "/tmp/scratch-boot.XXXXXX";
  root_ = mkdtemp(name.data());
  std::filesystem::create_directory(root_ / "boot");
  std::filesystem::create_directory(root_ / "run");
}

ScratchBoot::~ScratchBoot() { std::filesystem::remove_all(root_); }

ConfigPaths ScratchBoot::paths() const {
  ConfigPaths paths;
  paths.read_path = root_ / "boot" / "quelvarin-pocket.conf";
  paths.boot_path = paths.read_path;
  paths.run_dir = root_ / "run";
  return paths;
}
