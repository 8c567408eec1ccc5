/*
 * Writes files on a boot partition that is kept read-only. write_file remounts it writable,
 * replaces the file atomically through the BootFiles calls, and returns it to read-only. It then
 * runs an optional follow-up with the shell. BootFiles lets the file operations be swapped; the
 * system version maps them onto POSIX calls. One mutex allows only one write or removal at a time,
 * so one caller's return to read-only cannot cut another's write short.
 */
#include "common/boot_partition.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace {

class SystemBootFiles : public BootFiles {
 public:
  int open_for_writing(const std::string& path) override {
    // O_TRUNC empties any temporary left by an earlier failed attempt before the new bytes go in.
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  long write(int fd, const char* bytes, size_t count) override { return ::write(fd, bytes, count); }
  int flush(int fd) override { return fsync(fd); }
  int close(int fd) override { return ::close(fd); }
  int rename(const std::string& from, const std::string& to) override { return std::rename(from.c_str(), to.c_str()); }
  int remove(const std::string& path) override { return unlink(path.c_str()); }
  // Errors here are ignored: the rename has already happened, and this only makes the new name
  // durable.
  void flush_folder(const std::string& folder) override {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
  }
};

bool write_all(BootFiles& files, int fd, std::string_view bytes) {
  // Loops over partial writes and retries on EINTR; any other failure stops at once.
  while (!bytes.empty()) {
    const long written = files.write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Writes the bytes beside the file, flushes them to the disk and renames them
// over the file, then flushes the folder that holds the new name: the file is
// at every moment either the old or the new bytes, across a power cut too.
BootPartition::Written replace_file(BootFiles& files, const std::string& path, std::string_view bytes) {
  const std::string temporary = path + ".new";
  const int fd = files.open_for_writing(temporary);
  if (fd < 0) return BootPartition::Written::kNotOpened;
  // The flush is skipped once a write fails, but close always runs, and a failed close also counts
  // as a failed write.
  bool written = write_all(files, fd, bytes) && files.flush(fd) == 0;
  written = files.close(fd) == 0 && written;
  if (!written || files.rename(temporary, path) != 0) {
    // On any failure the temporary is removed, so no partial file is left beside the target.
    files.remove(temporary);
    return BootPartition::Written::kWriteFailed;
  }
  const std::string folder = std::filesystem::path(path).parent_path().string();
  // A bare file name such as "boot.txt" has an empty parent, so "." is flushed instead.
  files.flush_folder(folder.empty() ? "." : folder);
  return BootPartition::Written::kDone;
}

}  // namespace

// One shared instance for the process, built on first use.
BootFiles& system_boot_files() {
  static SystemBootFiles files;
  return files;
}

BootPartition::BootPartition(Shell& shell, std::string mount_point, BootFiles& files)
    : shell_(shell), mount_point_(std::move(mount_point)), files_(files) {}

BootPartition::Written BootPartition::write_file(const std::string& path, std::string_view bytes,
                                                const std::function<void(Shell&)>& then,
                                                WhenNotOpened when_not_opened) {
  std::lock_guard<std::mutex> lock(one_write_at_a_time_);
  shell_.run("mount -o rw,remount " + mount_point_);
  const Written result = replace_file(files_, path, bytes);
  // When the temporary could not be opened, the caller chooses whether the partition stays
  // writable, and the follow-up never runs.
  if (result == Written::kNotOpened) {
    if (when_not_opened == WhenNotOpened::kReturnToReadOnly) return_to_read_only();
    return result;
  }
  // After a failed write the partition still returns to read-only and the follow-up still runs;
  // only kNotOpened skips them.
  return_to_read_only();
  if (then) then(shell_);
  return result;
}

void BootPartition::remove_file(const std::string& path) {
  std::lock_guard<std::mutex> lock(one_write_at_a_time_);
  shell_.run("mount -o rw,remount " + mount_point_);
  // Removal goes through the shell with -f, so a missing file is not an error and nothing is
  // reported back.
  shell_.run("rm -f " + path);
  return_to_read_only();
}

void BootPartition::return_to_read_only() {
  // A full unmount followed by a mount by mount point alone brings the partition back with the
  // options it is normally mounted with.
  shell_.run("umount " + mount_point_);
  shell_.run("mount " + mount_point_);
}
