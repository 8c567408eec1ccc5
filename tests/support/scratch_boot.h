// A scratch folder laid out like the box for configuration tests: boot/ holds
// the saved file, run/ the copy without carriage returns, and the file read at
// start-up is boot/'s file (as after the start script's link). Removed again
// when the object goes.
#pragma once

#include <filesystem>

#include "camhub/config/config_file.h"

class ScratchBoot {
 public:
  ScratchBoot();
  ~ScratchBoot();
  ScratchBoot(const ScratchBoot&) = delete;
  ScratchBoot& operator=(const ScratchBoot&) = delete;

  const std::filesystem::path& root() const { return root_; }
  ConfigPaths paths() const;

 private:
  std::filesystem::path root_;
};
