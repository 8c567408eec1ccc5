// The one writer of files on the boot partition. The partition is mounted
// read-only in normal operation; every write remounts it writable, replaces
// the file atomically and returns it to read-only with "umount" and "mount".
// Writers in several threads (configuration commands, RC control) and the
// shell commands that go with them run one after the other.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "common/shell.h"

// The file calls of a write, one by one, so that a test can record their
// order or fail one of them. Results as the system calls give them.
class BootFiles {
 public:
  virtual ~BootFiles() = default;
  virtual int open_for_writing(const std::string& path) = 0;  // created or truncated; -1 on failure
  virtual long write(int fd, const char* bytes, size_t count) = 0;
  virtual int flush(int fd) = 0;  // to the disk (fsync)
  virtual int close(int fd) = 0;
  virtual int rename(const std::string& from, const std::string& to) = 0;
  virtual int remove(const std::string& path) = 0;
  // Flushes the folder's entries, so that a rename in it survives a power cut.
  virtual void flush_folder(const std::string& folder) = 0;
};

// The real calls.
BootFiles& system_boot_files();

class BootPartition {
 public:
  enum class Written { kDone, kNotOpened, kWriteFailed };
  // What a write does when the file cannot be opened at all (the remount
  // failed, the folder is missing): end right after the remount, or still
  // return the partition to read-only with "umount" and "mount".
  enum class WhenNotOpened { kEndAfterRemount, kReturnToReadOnly };

  BootPartition(Shell& shell, std::string mount_point = "/boot", BootFiles& files = system_boot_files());

  // "mount -o rw,remount <mount point>", then the bytes go to path.new, are
  // synced and renamed over path, so a power cut or a failed write leaves
  // either the old or the new file, never a truncated one; then "umount" and
  // "mount". A file that cannot be opened at all ends the write as
  // when_not_opened says (the configuration save ends right after the
  // remount; the calibration save always returns to read-only); after a
  // failed write the partition still goes back to read-only and the old file
  // stays as it was. Unless the file could not be opened, then runs last,
  // under the same lock (for shell commands that copy the new file on).
  Written write_file(const std::string& path, std::string_view bytes,
                     const std::function<void(Shell&)>& then = {},
                     WhenNotOpened when_not_opened = WhenNotOpened::kEndAfterRemount);

  // The same remount, "rm -f <path>", "umount" and "mount".
  void remove_file(const std::string& path);

  const std::string& mount_point() const { return mount_point_; }

 private:
  void return_to_read_only();

  Shell& shell_;
  const std::string mount_point_;
  BootFiles& files_;
  std::mutex one_write_at_a_time_;
};
