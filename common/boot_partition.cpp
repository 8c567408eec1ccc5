#include "common/boot_partition.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

void sync_directory(const std::string& directory) {
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Writes the bytes beside the file, syncs them and renames them over the file,
// so the file is at every moment either the old or the new bytes.
BootPartition::Written replace_file(const std::string& path, std::string_view bytes) {
  const std::string temporary = path + ".new";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return BootPartition::Written::kNotOpened;
  bool written = write_all(fd, bytes) && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return BootPartition::Written::kWriteFailed;
  }
  std::string directory = std::filesystem::path(path).parent_path().string();
  sync_directory(directory.empty() ? "." : directory);
  return BootPartition::Written::kDone;
}

}  // namespace

BootPartition::BootPartition(Shell& shell, std::string mount_point)
    : shell_(shell), mount_point_(std::move(mount_point)) {}

BootPartition::Written BootPartition::write_file(const std::string& path, std::string_view bytes,
                                                const std::function<void(Shell&)>& then,
                                                WhenNotOpened when_not_opened) {
  std::lock_guard<std::mutex> lock(one_write_at_a_time_);
  shell_.run("mount -o rw,remount " + mount_point_);
  const Written result = replace_file(path, bytes);
  if (result == Written::kNotOpened) {
    if (when_not_opened == WhenNotOpened::kReturnToReadOnly) return_to_read_only();
    return result;
  }
  return_to_read_only();
  if (then) then(shell_);
  return result;
}

void BootPartition::remove_file(const std::string& path) {
  std::lock_guard<std::mutex> lock(one_write_at_a_time_);
  shell_.run("mount -o rw,remount " + mount_point_);
  shell_.run("rm -f " + path);
  return_to_read_only();
}

void BootPartition::return_to_read_only() {
  shell_.run("umount " + mount_point_);
  shell_.run("mount " + mount_point_);
}
