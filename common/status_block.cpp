#include "common/status_block.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

StatusBlock* map_block(int fd) {
  void* address = mmap(nullptr, kStatusBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return address == MAP_FAILED ? nullptr : static_cast<StatusBlock*>(address);
}

}  // namespace

StatusBlock* open_status_block(const char* name) {
  // Two tries: a program that starts beside this one may create the object
  // between the open of an existing one and the exclusive create.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = shm_open(name, O_RDWR, 0600);
    if (fd >= 0) {
      // The program that created the object may not have sized it yet (camhub
      // and rxdecoder start side by side); touching a mapping beyond the
      // object's end kills the process with SIGBUS. Growing it adds zero bytes
      // and keeps whatever is already there.
      struct stat object {};
      if (fstat(fd, &object) == 0 && object.st_size < static_cast<off_t>(kStatusBlockSize) &&
          ftruncate(fd, kStatusBlockSize) != 0) {
        close(fd);
        return nullptr;
      }
      return map_block(fd);
    }
    // Only the one program that creates the object fills it with zeros, and
    // ftruncate of a new object does that: a second fill after the other
    // program had written its fields (camhub its title, the RC map) would
    // wipe them.
    fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      if (ftruncate(fd, kStatusBlockSize) != 0) {
        close(fd);
        return nullptr;
      }
      return map_block(fd);
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}
