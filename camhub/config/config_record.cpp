/*
 * Opens the shared object, creating it if needed, sizes it to exactly one record and maps it
 * shared and read-write.
 */
#include "camhub/config/config_record.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

ConfigRecord* open_config_shared(const char* name) {
  int fd = shm_open(name, O_RDWR, 0600);
  if (fd < 0) fd = shm_open(name, O_RDWR | O_CREAT, 0600);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, kConfigRecordSize) != 0) {
    close(fd);
    return nullptr;
  }
  void* address = mmap(nullptr, kConfigRecordSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  return address == MAP_FAILED ? nullptr : static_cast<ConfigRecord*>(address);
}
