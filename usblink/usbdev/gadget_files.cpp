/*
 * Passes each GadgetFiles operation straight to the matching POSIX call on the mounted gadgetfs,
 * adding only small conversions: directory entries are gathered as names, the clear-halt ioctl
 * result becomes 0 or -1, and a single-descriptor poll hands its revents back through the
 * reference.
 */
#include "usblink/usbdev/gadget_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// gadgetfs's request to clear an endpoint's halt: _IO('g', 3).
constexpr unsigned long kGadgetfsClearHalt = 0x6703;

}  // namespace

int SystemGadgetFiles::list_directory(const std::string& folder, std::vector<std::string>& names) {
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) return -1;
  while (const dirent* entry = ::readdir(directory)) names.emplace_back(entry->d_name);
  ::closedir(directory);
  return 0;
}

// Every file is opened read-write, because both ep0 and endpoint files are first written with
// their configuration and then read or written.
int SystemGadgetFiles::open(const std::string& path) { return ::open(path.c_str(), O_RDWR); }

int SystemGadgetFiles::close(int fd) { return ::close(fd); }

ssize_t SystemGadgetFiles::read(int fd, void* buffer, size_t length) { return ::read(fd, buffer, length); }

ssize_t SystemGadgetFiles::write(int fd, const void* data, size_t length) { return ::write(fd, data, length); }

int SystemGadgetFiles::clear_halt(int fd) { return ::ioctl(fd, kGadgetfsClearHalt) < 0 ? -1 : 0; }

int SystemGadgetFiles::poll(int fd, short events, int timeout_ms, short& revents) {
  pollfd descriptor{fd, events, 0};
  const int result = ::poll(&descriptor, 1, timeout_ms);
  revents = descriptor.revents;
  return result;
}
