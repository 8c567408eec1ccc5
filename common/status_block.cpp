#include "common/status_block.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

StatusBlock* map_block(int fd) {
  void* address = mmap(nullptr, kStatusBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return address == MAP_FAILED ? nullptr : static_cast<StatusBlock*>(address);
}

}  // namespace

StatusBlock* open_status_block(const char* name) {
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

  fd = shm_open(name, O_RDWR | O_CREAT, 0600);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, kStatusBlockSize) != 0) {
    close(fd);
    return nullptr;
  }
  StatusBlock* block = map_block(fd);
  if (block != nullptr) std::memset(static_cast<void*>(block), 0, kStatusBlockSize);
  return block;
}
