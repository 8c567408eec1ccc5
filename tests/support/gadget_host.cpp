/*
 * Emulates gadgetfs and the USB host behind it, all in memory and under one mutex. Host events are
 * queued as 12-byte records and are handed out only by reads of a controller file. Writes are
 * recorded: the first write on each descriptor is its configuration, and later ones are ep0
 * answers or endpoint deliveries. An endpoint read drops the mutex while it waits on a pipe.
 * queue_endpoint_data and end_endpoint_data write a byte to that pipe to wake it. answer_ep0 can
 * hold the mutex-guarded state open, so a read that begins during an ep0 answer gets counted.
 */
#include "tests/support/gadget_host.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/little_endian.h"
#include "usblink/usbdev/usbdev.h"

namespace {

// Each gadgetfs event is 8 bytes of data followed by a 4-byte little-endian type.
constexpr size_t kEventSize = 12;
enum : uint32_t { kConnect = 1, kDisconnect = 2, kSetup = 3, kSuspend = 4 };

}  // namespace

GadgetHost::GadgetHost(std::string folder, std::vector<std::string> entries)
    : folder_(std::move(folder)), entries_(std::move(entries)) {
  // The pipe is non-blocking, so draining it in read_endpoint stops with EAGAIN once it is empty,
  // instead of blocking.
  if (pipe2(data_pipe_, O_NONBLOCK | O_CLOEXEC) != 0) data_pipe_[0] = data_pipe_[1] = -1;
}

GadgetHost::~GadgetHost() {
  ::close(data_pipe_[0]);
  ::close(data_pipe_[1]);
}

void GadgetHost::queue_event(const uint8_t (&part)[8], uint32_t type) {
  Bytes event(part, part + 8);
  // Grows the event from 8 to 12 bytes, and the type goes into bytes 8 to 11.
  event.resize(kEventSize);
  put_le32(event.data() + 8, type);
  std::lock_guard lock(mutex_);
  events_.push_back(event);
}

void GadgetHost::connect(int speed) {
  uint8_t part[8] = {};
  // The connect event carries the speed as a little-endian 32-bit value in its first four bytes.
  put_le32(part, static_cast<uint32_t>(speed));
  queue_event(part, kConnect);
}

void GadgetHost::disconnect() { queue_event({}, kDisconnect); }

void GadgetHost::suspend() { queue_event({}, kSuspend); }

void GadgetHost::setup(uint8_t request_type, uint8_t request, uint16_t value, uint16_t index, uint16_t length) {
  // Lays out the standard 8-byte USB setup packet: the type and request bytes, then value, index
  // and length as little-endian 16-bit fields.
  uint8_t part[8] = {request_type, request};
  put_le16(part + 2, value);
  put_le16(part + 4, index);
  put_le16(part + 6, length);
  queue_event(part, kSetup);
}

std::vector<GadgetHost::Ep0Transfer> GadgetHost::take_ep0_transfers() {
  std::lock_guard lock(mutex_);
  std::vector<Ep0Transfer> taken;
  taken.swap(ep0_transfers_);
  return taken;
}

GadgetHost::Bytes GadgetHost::config_of(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto found = configs_.find(name);
  return found == configs_.end() ? Bytes{} : found->second;
}

std::vector<std::string> GadgetHost::open_files() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [fd, file] : open_) names.push_back(file.name);
  return names;
}

std::vector<std::string> GadgetHost::cleared() const {
  std::lock_guard lock(mutex_);
  return cleared_;
}

void GadgetHost::signal_data() {
  const char byte = 1;
  // A full pipe already wakes every waiting read.
  [[maybe_unused]] const ssize_t written = ::write(data_pipe_[1], &byte, 1);
}

void GadgetHost::queue_endpoint_data(const std::string& name, const Bytes& data) {
  {
    std::lock_guard lock(mutex_);
    Bytes& queued = endpoint_data_[name];
    queued.insert(queued.end(), data.begin(), data.end());
  }
  signal_data();
}

void GadgetHost::end_endpoint_data(const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    ended_.insert(name);
  }
  signal_data();
}

std::vector<GadgetHost::Bytes> GadgetHost::delivered_to(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto found = delivered_.find(name);
  return found == delivered_.end() ? std::vector<Bytes>{} : found->second;
}

void GadgetHost::wait_for_waiting_read(const std::string& name) {
  std::unique_lock lock(mutex_);
  // read_endpoint notifies changed_ after it adds the name to waiting_reads_, which ends this
  // wait.
  changed_.wait(lock, [&] { return waiting_reads_.count(name) != 0; });
}

int GadgetHost::most_reads_at_once() const {
  std::lock_guard lock(mutex_);
  return most_reads_at_once_;
}

int GadgetHost::reads_during_ep0_answers() const {
  std::lock_guard lock(mutex_);
  return reads_during_ep0_answers_;
}

int GadgetHost::busy_opens() const {
  std::lock_guard lock(mutex_);
  return busy_opens_;
}

bool GadgetHost::is_controller(const std::string& name) const {
  return std::any_of(std::begin(kUdcNames), std::end(kUdcNames), [&](const char* udc) { return name == udc; });
}

int GadgetHost::list_directory(const std::string& folder, std::vector<std::string>& names) {
  std::lock_guard lock(mutex_);
  if (listing_fails || folder != folder_) return -1;
  // Like a real directory listing, the entries follow "." and "..", so the caller has to skip
  // those two.
  names.insert(names.end(), {".", ".."});
  names.insert(names.end(), entries_.begin(), entries_.end());
  return 0;
}

int GadgetHost::open(const std::string& path) {
  std::lock_guard lock(mutex_);
  const std::string prefix = folder_ + "/";
  // A path outside the folder gives an empty name, and the lookup below then fails with ENOENT.
  const std::string name = path.starts_with(prefix) ? path.substr(prefix.size()) : "";
  if (std::find(entries_.begin(), entries_.end(), name) == entries_.end()) {
    errno = ENOENT;
    return -1;
  }
  // A controller file may be open several times at once. An endpoint file is refused while any
  // descriptor or transfer holds it.
  if (!is_controller(name) && holders_[name] > 0) {
    ++busy_opens_;
    errno = EBUSY;
    return -1;
  }
  ++holders_[name];
  open_[next_fd_] = OpenFile{name};
  return next_fd_++;
}

int GadgetHost::close(int fd) {
  std::lock_guard lock(mutex_);
  const auto file = open_.find(fd);
  if (file == open_.end()) {
    errno = EBADF;
    return -1;
  }
  // Only the descriptor's hold is released here; a read still under way keeps its own hold in
  // holders_.
  --holders_[file->second.name];
  open_.erase(file);
  return 0;
}

ssize_t GadgetHost::read_endpoint(std::string name, void* buffer, size_t length) {
  // read() locked the mutex before it called here, so this lock adopts it rather than locking
  // again.
  std::unique_lock lock(mutex_, std::adopt_lock);
  // The transfer holds the file until it returns, closed descriptor or not.
  ++holders_[name];
  // Counts reads of this endpoint under way together. Two reads overlapping, for example, make
  // most_reads_at_once_ at least 2.
  most_reads_at_once_ = std::max(most_reads_at_once_, ++reads_now_[name]);
  if (answering_ep0_) ++reads_during_ep0_answers_;
  changed_.notify_all();
  ssize_t result = -1;
  int error = 0;
  for (;;) {
    Bytes& data = endpoint_data_[name];
    if (!data.empty()) {
      const size_t count = std::min(data.size(), length);
      std::memcpy(buffer, data.data(), count);
      // Reads return at most length bytes. The rest stays queued, so with 10 bytes queued, a
      // 4-byte read takes 4 and leaves 6.
      data.erase(data.begin(), data.begin() + static_cast<long>(count));
      result = static_cast<ssize_t>(count);
      break;
    }
    if (ended_.count(name) != 0) {
      result = 0;
      break;
    }
    waiting_reads_.insert(name);
    changed_.notify_all();
    // The mutex is released before the poll, so other threads can queue data, end the endpoint or
    // close the descriptor during the wait.
    lock.unlock();
    pollfd wake{data_pipe_[0], POLLIN, 0};
    // The poll has no timeout. Only a byte in the pipe or a signal (EINTR) ends it.
    const int ready = ::poll(&wake, 1, -1);
    error = errno;
    lock.lock();
    waiting_reads_.erase(name);
    // On EINTR the loop ends with result -1, and errno is set to EINTR below after the mutex is
    // released.
    if (ready < 0 && error == EINTR) break;
    char drained[64];
    // Empties the pipe so the next poll waits for a new change, then loops back to check the data
    // again.
    while (::read(data_pipe_[0], drained, sizeof drained) > 0) {
    }
  }
  --reads_now_[name];
  --holders_[name];
  lock.unlock();
  if (result < 0) errno = error;
  return result;
}

ssize_t GadgetHost::read(int fd, void* buffer, size_t length) {
  mutex_.lock();
  const auto file = open_.find(fd);
  if (file == open_.end()) {
    mutex_.unlock();
    errno = EBADF;
    return -1;
  }
  // For an endpoint, read_endpoint takes over the held mutex and unlocks it itself.
  if (!is_controller(file->second.name)) return read_endpoint(file->second.name, buffer, length);
  std::lock_guard lock(mutex_, std::adopt_lock);
  if (length == 0) {
    // A zero-length read on ep0 is recorded as a transfer (an acknowledge) rather than as a read
    // of events.
    ep0_transfers_.push_back({true, {}});
    return 0;
  }
  // gadgetfs hands out whole events only.
  size_t count = std::min(events_.size(), length / kEventSize);
  if (count == 0) {
    // EAGAIN is returned both when no event is queued and when the buffer is shorter than one
    // event.
    errno = EAGAIN;
    return -1;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  for (size_t i = 0; i < count; ++i) std::memcpy(out + i * kEventSize, events_[i].data(), kEventSize);
  events_.erase(events_.begin(), events_.begin() + static_cast<long>(count));
  return static_cast<ssize_t>(count * kEventSize);
}

void GadgetHost::answer_ep0(const uint8_t* bytes, size_t length) {
  ep0_transfers_.push_back({false, Bytes(bytes, bytes + length)});
  // When no hold is set, or the answer has zero length, the call returns with the mutex still held
  // by the caller's guard.
  if (ep0_answer_hold_ms <= 0 || length == 0) return;
  std::unique_lock lock(mutex_, std::adopt_lock);
  answering_ep0_ = true;
  const int before = reads_during_ep0_answers_;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ep0_answer_hold_ms);
  while (reads_during_ep0_answers_ == before && !(ep0_answer_release && ep0_answer_release()) &&
         std::chrono::steady_clock::now() < until) {
    // wait_for drops the mutex during each 1 ms step, which is what lets an endpoint read begin
    // and raise the counter.
    changed_.wait_for(lock, std::chrono::milliseconds(1));
  }
  answering_ep0_ = false;
  // Gives the mutex back still locked, without unlocking it, because write's lock_guard unlocks it
  // on return.
  lock.release();
}

ssize_t GadgetHost::write(int fd, const void* data, size_t length) {
  std::lock_guard lock(mutex_);
  const auto file = open_.find(fd);
  if (file == open_.end()) {
    errno = EBADF;
    return -1;
  }
  OpenFile& open_file = file->second;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The configured flag belongs to each descriptor, so the first write after every open is taken
  // as a configuration. A refused configuration write leaves the flag unset, so the next write is
  // tried again as a configuration.
  if (!open_file.configured) {
    if (failing_config_writes.count(open_file.name) != 0) {
      errno = EINVAL;
      return -1;
    }
    configs_[open_file.name] = Bytes(bytes, bytes + length);
    open_file.configured = true;
  } else if (is_controller(open_file.name)) {
    answer_ep0(bytes, length);
  } else {
    delivered_[open_file.name].emplace_back(bytes, bytes + length);
  }
  return static_cast<ssize_t>(length);
}

int GadgetHost::clear_halt(int fd) {
  std::lock_guard lock(mutex_);
  const auto file = open_.find(fd);
  if (file == open_.end()) {
    errno = EBADF;
    return -1;
  }
  // The request is recorded before the injected failure, so cleared() also lists the requests that
  // failed.
  cleared_.push_back(file->second.name);
  if (failing_clear_halts.count(file->second.name) != 0) {
    errno = EIO;
    return -1;
  }
  return 0;
}

int GadgetHost::poll(int fd, short events, int, short& revents) {
  std::lock_guard lock(mutex_);
  revents = 0;
  const auto file = open_.find(fd);
  if (file == open_.end()) {
    revents = POLLNVAL;
    return 1;
  }
  // Only a controller file with queued events is ever ready, and only for the POLLIN and POLLPRI
  // bits the caller asked for. The timeout is ignored, so the call never waits.
  if (is_controller(file->second.name) && !events_.empty()) revents = static_cast<short>(events & (POLLIN | POLLPRI));
  return revents != 0 ? 1 : 0;
}
