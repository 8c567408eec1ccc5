#include "tests/support/gadget_host.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/little_endian.h"
#include "usblink/usbdev/usbdev.h"

namespace {

constexpr size_t kEventSize = 12;
enum : uint32_t { kConnect = 1, kDisconnect = 2, kSetup = 3, kSuspend = 4 };

}  // namespace

GadgetHost::GadgetHost(std::string folder, std::vector<std::string> entries)
    : folder_(std::move(folder)), entries_(std::move(entries)) {}

void GadgetHost::queue_event(const uint8_t (&part)[8], uint32_t type) {
  Bytes event(part, part + 8);
  event.resize(kEventSize);
  put_le32(event.data() + 8, type);
  events_.push_back(event);
}

void GadgetHost::connect(int speed) {
  uint8_t part[8] = {};
  put_le32(part, static_cast<uint32_t>(speed));
  queue_event(part, kConnect);
}

void GadgetHost::disconnect() { queue_event({}, kDisconnect); }

void GadgetHost::suspend() { queue_event({}, kSuspend); }

void GadgetHost::setup(uint8_t request_type, uint8_t request, uint16_t value, uint16_t index, uint16_t length) {
  uint8_t part[8] = {request_type, request};
  put_le16(part + 2, value);
  put_le16(part + 4, index);
  put_le16(part + 6, length);
  queue_event(part, kSetup);
}

std::vector<GadgetHost::Ep0Transfer> GadgetHost::take_ep0_transfers() {
  std::vector<Ep0Transfer> taken;
  taken.swap(ep0_transfers_);
  return taken;
}

GadgetHost::Bytes GadgetHost::config_of(const std::string& name) const {
  const auto found = configs_.find(name);
  return found == configs_.end() ? Bytes{} : found->second;
}

std::vector<std::string> GadgetHost::open_files() const {
  std::vector<std::string> names;
  for (const auto& [fd, file] : open_) names.push_back(file.name);
  return names;
}

void GadgetHost::queue_endpoint_data(const std::string& name, Bytes data) { endpoint_data_[name] = std::move(data); }

bool GadgetHost::is_controller(const std::string& name) const {
  return std::any_of(std::begin(kUdcNames), std::end(kUdcNames), [&](const char* udc) { return name == udc; });
}

int GadgetHost::list_directory(const std::string& folder, std::vector<std::string>& names) {
  if (listing_fails || folder != folder_) return -1;
  names.insert(names.end(), {".", ".."});
  names.insert(names.end(), entries_.begin(), entries_.end());
  return 0;
}

int GadgetHost::open(const std::string& path) {
  const std::string prefix = folder_ + "/";
  const std::string name = path.starts_with(prefix) ? path.substr(prefix.size()) : "";
  if (std::find(entries_.begin(), entries_.end(), name) == entries_.end()) {
    errno = ENOENT;
    return -1;
  }
  open_[next_fd_] = OpenFile{name};
  return next_fd_++;
}

int GadgetHost::close(int fd) {
  if (open_.erase(fd) == 0) {
    errno = EBADF;
    return -1;
  }
  return 0;
}

ssize_t GadgetHost::read(int fd, void* buffer, size_t length) {
  const auto file = open_.find(fd);
  if (file == open_.end()) {
    errno = EBADF;
    return -1;
  }
  if (is_controller(file->second.name)) {
    if (length == 0) {
      ep0_transfers_.push_back({true, {}});
      return 0;
    }
    // gadgetfs hands out whole events only.
    size_t count = std::min(events_.size(), length / kEventSize);
    if (count == 0) {
      errno = EAGAIN;
      return -1;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < count; ++i) std::memcpy(out + i * kEventSize, events_[i].data(), kEventSize);
    events_.erase(events_.begin(), events_.begin() + static_cast<long>(count));
    return static_cast<ssize_t>(count * kEventSize);
  }
  Bytes& data = endpoint_data_[file->second.name];
  const size_t count = std::min(data.size(), length);
  std::memcpy(buffer, data.data(), count);
  data.erase(data.begin(), data.begin() + static_cast<long>(count));
  return static_cast<ssize_t>(count);
}

ssize_t GadgetHost::write(int fd, const void* data, size_t length) {
  const auto file = open_.find(fd);
  if (file == open_.end()) {
    errno = EBADF;
    return -1;
  }
  OpenFile& open_file = file->second;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!open_file.configured) {
    if (failing_config_writes.count(open_file.name) != 0) {
      errno = EINVAL;
      return -1;
    }
    configs_[open_file.name] = Bytes(bytes, bytes + length);
    open_file.configured = true;
  } else if (is_controller(open_file.name)) {
    ep0_transfers_.push_back({false, Bytes(bytes, bytes + length)});
  } else {
    delivered_[open_file.name].emplace_back(bytes, bytes + length);
  }
  return static_cast<ssize_t>(length);
}

int GadgetHost::clear_halt(int fd) {
  const auto file = open_.find(fd);
  if (file == open_.end()) {
    errno = EBADF;
    return -1;
  }
  cleared_.push_back(file->second.name);
  if (failing_clear_halts.count(file->second.name) != 0) {
    errno = EIO;
    return -1;
  }
  return 0;
}

int GadgetHost::poll(int fd, short events, int, short& revents) {
  revents = 0;
  const auto file = open_.find(fd);
  if (file == open_.end()) {
    revents = POLLNVAL;
    return 1;
  }
  if (is_controller(file->second.name) && !events_.empty()) revents = static_cast<short>(events & (POLLIN | POLLPRI));
  return revents != 0 ? 1 : 0;
}
