/*
 * Creates a pseudo-terminal and bind-mounts its slave end over a device node, so a program that
 * opens that path talks to this process through the master end. open must succeed before write and
 * read are used; both go to the master. The destructor removes the mount and the node only when
 * open got as far as binding. open refuses to run unless QP_SANDBOX is exactly "1".
 */
#include "tools/sandbox_uart.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/log.h"

SandboxUart::SandboxUart(std::string device_path) : device_path_(std::move(device_path)) {}

SandboxUart::~SandboxUart() {
  if (bound_) {
    umount2(device_path_.c_str(), MNT_DETACH);
    unlink(device_path_.c_str());
  }
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

int SandboxUart::open() {
  const char* sandbox = std::getenv("QP_SANDBOX");
  if (sandbox == nullptr || std::strcmp(sandbox, "1") != 0) {
    log_err("the simulated UART is bound onto %s only inside the sandbox\n", device_path_.c_str());
    return -1;
  }
  // The master is non-blocking, so write and read return at once instead of waiting on the other
  // side.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    log_errno("pseudo-terminal");
    return -1;
  }
  const std::string slave_path = ptsname(master_);
  slave_ = ::open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  if (slave_ < 0 || tcgetattr(slave_, &raw) != 0) {
    log_errno(slave_path.c_str());
    return -1;
  }
  // Raw from the start: bytes sent before rxdecoder sets the line up are
  // neither translated nor echoed back.
  cfmakeraw(&raw);
  tcsetattr(slave_, TCSANOW, &raw);
  // A node left by an earlier run is replaced.
  umount2(device_path_.c_str(), MNT_DETACH);
  unlink(device_path_.c_str());
  // The bind needs an existing file as its mount point; O_EXCL after the unlink makes sure this is
  // a fresh, empty one.
  const int node = ::open(device_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
  if (node < 0) {
    log_errno(device_path_.c_str());
    return -1;
  }
  close(node);
  if (mount(slave_path.c_str(), device_path_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    log_errno(device_path_.c_str());
    unlink(device_path_.c_str());
    return -1;
  }
  bound_ = true;
  return 0;
}

bool SandboxUart::write(std::span<const uint8_t> bytes) {
  return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

ssize_t SandboxUart::read(uint8_t* buffer, size_t size) { return ::read(master_, buffer, size); }
