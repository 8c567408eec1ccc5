// The file work of the USB device layer on gadgetfs: the controller's ep0
// file, the endpoint files and the folder that lists them. Production makes
// the real calls; tests hand in a host emulator that sees every transfer,
// including the zero-length ones that acknowledge or stall a control request.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

class GadgetFiles {
 public:
  virtual ~GadgetFiles() = default;
  // The entry names of folder in directory order ("." and ".." included, as
  // the directory gives them). Returns 0, or -1 when the folder can't be read.
  virtual int list_directory(const std::string& folder, std::vector<std::string>& names) = 0;
  // Opens path read-write; the file descriptor, or -1 with errno set.
  virtual int open(const std::string& path) = 0;
  virtual int close(int fd) = 0;
  // One read or write, as the system calls: a count, or -1 with errno set.
  virtual ssize_t read(int fd, void* buffer, size_t length) = 0;
  virtual ssize_t write(int fd, const void* data, size_t length) = 0;
  // gadgetfs's GADGETFS_CLEAR_HALT request on an endpoint file: 0 or -1.
  virtual int clear_halt(int fd) = 0;
  // poll() of one descriptor: >0 when ready (revents set), 0 on time-out,
  // -1 on error.
  virtual int poll(int fd, short events, int timeout_ms, short& revents) = 0;
};

// The real calls on the mounted gadgetfs.
class SystemGadgetFiles : public GadgetFiles {
 public:
  int list_directory(const std::string& folder, std::vector<std::string>& names) override;
  int open(const std::string& path) override;
  int close(int fd) override;
  ssize_t read(int fd, void* buffer, size_t length) override;
  ssize_t write(int fd, const void* data, size_t length) override;
  int clear_halt(int fd) override;
  int poll(int fd, short events, int timeout_ms, short& revents) override;
};
