/*
 * Opens the named shared-memory object read-only, checks that it is at least as large as a
 * StatusBlock, and maps exactly that many bytes for reading; each failure fills `why` and returns
 * null.
 */
#include "tools/status_block_view.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

const StatusBlock* map_status_block_read_only(const char* name, std::string& why) {
  const int fd = shm_open(name, O_RDONLY, 0);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) < 0) {
    why = std::string("cannot open ") + name + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return nullptr;
  }
  if (info.st_size < static_cast<off_t>(sizeof(StatusBlock))) {
    why = std::string(name) + " holds " + std::to_string(info.st_size) + " bytes, not the " +
          std::to_string(sizeof(StatusBlock)) + " of a status block";
    close(fd);
    return nullptr;
  }
  void* mapping = mmap(nullptr, sizeof(StatusBlock), PROT_READ, MAP_SHARED, fd, 0);
  // The mapping outlives its descriptor, so the descriptor is closed straight after mmap whether
  // or not mapping succeeded.
  close(fd);
  if (mapping != MAP_FAILED) return static_cast<const StatusBlock*>(mapping);
  why = std::string("cannot map ") + name + ": " + std::strerror(errno);
  return nullptr;
}
