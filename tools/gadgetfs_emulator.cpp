// Serves a FUSE low-level file system that imitates gadgetfs for one device controller, so a
// device program can write descriptors and move endpoint transfers while a host in the same
// process plays the bus. GadgetfsOperations turns each file request into reads and changes of the
// emulator's state under mutex_, and the public methods are the host's side: posting setup events,
// waiting for data stages and endpoint configurations, feeding OUT bytes and collecting IN
// transfers. Every change is followed by notify_all on changed_, which both sides' waits recheck.
// Each open file holds a Handle stamped with the generation at open; closing ep0 bumps the
// generation, after which older handles get ESHUTDOWN or POLLHUP.
#define FUSE_USE_VERSION FUSE_MAKE_VERSION(3, 12)
#include "tools/gadgetfs_emulator.h"

#include <fcntl.h>
#include <fuse3/fuse_lowlevel.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/little_endian.h"
#include "common/log.h"

namespace {

// Inode numbering: root is FUSE's fixed root, ep0 is 2, and endpoints_[i] is 3 + i, so ep1in is 3,
// ep1out 4 and ep7out 16.
constexpr fuse_ino_t kRootInode = FUSE_ROOT_ID;
constexpr fuse_ino_t kControllerInode = 2;
constexpr fuse_ino_t kFirstEndpointInode = 3;
// dwc2 offers endpoints 1 to 7 in each direction.
constexpr uint8_t kEndpointNumbers = 7;
// A blocked read or write looks this often whether its caller was interrupted.
constexpr auto kInterruptCheck = std::chrono::milliseconds(50);
// Transfers the camera has not yet taken before the device's writes wait.
constexpr size_t kInTransferLimit = 256;

// Two uppercase hex digits and a terminator, e.g. 0x0A gives "0A"; used only in refusal messages.
std::string hex_byte(uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

}  // namespace

// The file system's requests, each turned into the emulator's state changes.
struct GadgetfsOperations {
  // The emulator is the userdata that mount() passes to fuse_session_new.
  static GadgetfsEmulator& self(fuse_req_t request) {
    return *static_cast<GadgetfsEmulator*>(fuse_req_userdata(request));
  }
  // fh carries a pointer to the Handle allocated in open and deleted in release.
  static GadgetfsEmulator::Handle& handle(fuse_file_info* info) {
    return *reinterpret_cast<GadgetfsEmulator::Handle*>(static_cast<uintptr_t>(info->fh));
  }

  // Inode of a visible file, 0 when there is none. Endpoint files exist only
  // while descriptors are written.
  static fuse_ino_t inode_of(GadgetfsEmulator& emulator, const char* name) {
    if (std::strcmp(name, kEmulatedController) == 0) return kControllerInode;
    if (!emulator.descriptors_written_) return 0;
    // Names match exactly; e.g. "ep2out" is index 3, giving inode 6.
    for (size_t i = 0; i < emulator.endpoints_.size(); ++i) {
      if (emulator.endpoints_[i].name == name) return kFirstEndpointInode + i;
    }
    return 0;
  }

  // Any inode outside root, ep0 and the current endpoint range reports absent, as do endpoint
  // inodes before the descriptors are written.
  static bool exists(GadgetfsEmulator& emulator, fuse_ino_t inode) {
    if (inode == kRootInode || inode == kControllerInode) return true;
    return emulator.descriptors_written_ && inode >= kFirstEndpointInode &&
           inode < kFirstEndpointInode + emulator.endpoints_.size();
  }

  // Attributes depend only on the inode and the size stays 0: root is a directory with two links,
  // every other inode a regular file that only the running user may read and write.
  static struct stat attributes(fuse_ino_t inode) {
    struct stat attributes {};
    attributes.st_ino = inode;
    attributes.st_mode = inode == kRootInode ? (S_IFDIR | 0755) : (S_IFREG | 0600);
    attributes.st_nlink = inode == kRootInode ? 2 : 1;
    attributes.st_uid = getuid();
    attributes.st_gid = getgid();
    return attributes;
  }

  // Only the root has children; a lookup under any other parent gives ENOENT. The lock covers only
  // the state read, the reply goes out after it is released.
  static void lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
    auto& emulator = self(request);
    fuse_ino_t inode = 0;
    {
      std::lock_guard lock(emulator.mutex_);
      if (parent == kRootInode) inode = inode_of(emulator, name);
    }
    if (inode == 0) {
      fuse_reply_err(request, ENOENT);
      return;
    }
    fuse_entry_param entry{};
    entry.ino = inode;
    entry.attr = attributes(inode);
    fuse_reply_entry(request, &entry);  // no time-outs: files come and go with the device
  }

  static void getattr(fuse_req_t request, fuse_ino_t inode, fuse_file_info*) {
    auto& emulator = self(request);
    bool present;
    {
      std::lock_guard lock(emulator.mutex_);
      present = exists(emulator, inode);
    }
    if (!present) {
      fuse_reply_err(request, ENOENT);
      return;
    }
    const struct stat reply = attributes(inode);
    fuse_reply_attr(request, &reply, 0);
  }

  // The offset is the index of the next entry: each entry records i + 1, so a later call resumes
  // after it; e.g. offset 3 skips ".", ".." and the controller and starts at the first endpoint.
  // The list is built under the lock and packed outside it.
  static void readdir(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*) {
    auto& emulator = self(request);
    if (inode != kRootInode) {
      fuse_reply_err(request, ENOTDIR);
      return;
    }
    std::vector<std::pair<std::string, fuse_ino_t>> entries = {
        {".", kRootInode}, {"..", kRootInode}, {kEmulatedController, kControllerInode}};
    {
      std::lock_guard lock(emulator.mutex_);
      if (emulator.descriptors_written_) {
        for (size_t i = 0; i < emulator.endpoints_.size(); ++i)
          entries.emplace_back(emulator.endpoints_[i].name, kFirstEndpointInode + i);
      }
    }
    std::vector<char> buffer(size);
    size_t used = 0;
    for (size_t i = static_cast<size_t>(offset); i < entries.size(); ++i) {
      const struct stat entry = attributes(entries[i].second);
      const size_t length = fuse_add_direntry(request, buffer.data() + used, size - used, entries[i].first.c_str(),
                                              &entry, static_cast<off_t>(i + 1));
      // fuse_add_direntry reports the size the entry needs even when it did not fit, so a larger
      // value means the buffer is full and the kernel asks again from this offset.
      if (length > size - used) break;
      used += length;
    }
    fuse_reply_buf(request, buffer.data(), used);
  }

  // ep0 and each endpoint file take one opener at a time; another open gets EBUSY. The generation
  // read here marks the handle, so it goes stale when the device resets.
  static void open(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info) {
    auto& emulator = self(request);
    int error = 0;
    int file = -1;
    uint64_t generation;
    {
      std::lock_guard lock(emulator.mutex_);
      generation = emulator.generation_;
      if (!exists(emulator, inode) || inode == kRootInode) {
        error = inode == kRootInode ? EISDIR : ENOENT;
      } else if (inode == kControllerInode) {
        error = emulator.ep0_open_ ? EBUSY : 0;
        emulator.ep0_open_ = error == 0;
      } else {
        file = static_cast<int>(inode - kFirstEndpointInode);
        auto& endpoint = emulator.endpoints_[file];
        error = endpoint.open ? EBUSY : 0;
        endpoint.open = true;
      }
    }
    if (error != 0) {
      fuse_reply_err(request, error);
      return;
    }
    // file is -1 for ep0, else the endpoint's index.
    info->fh = reinterpret_cast<uintptr_t>(new GadgetfsEmulator::Handle{file, generation});
    info->direct_io = 1;  // every read and write reaches us with its own size
    info->nonseekable = 1;
    if (fuse_reply_open(request, info) != 0) delete &handle(info);
  }

  // Only a current handle changes state: closing ep0 resets the whole device, closing an endpoint
  // file leaves it unopened and unconfigured, so its next opener must write the configuration
  // again. A stale handle changes nothing. The notify after unlocking wakes blocked requests so
  // they see the new generation.
  static void release(fuse_req_t request, fuse_ino_t, fuse_file_info* info) {
    auto& emulator = self(request);
    GadgetfsEmulator::Handle* closed = &handle(info);
    {
      std::lock_guard lock(emulator.mutex_);
      if (emulator.handle_current(*closed)) {
        if (closed->file < 0) {
          emulator.reset_device();
        } else {
          auto& endpoint = emulator.endpoints_[closed->file];
          endpoint.open = false;
          endpoint.configured = false;
        }
      }
    }
    emulator.changed_.notify_all();
    delete closed;
    fuse_reply_err(request, 0);
  }

  // Waits on the emulator's condition until ready() or an end: the request
  // interrupted (EINTR), the device gone (ESHUTDOWN), the emulator stopping.
  template <typename Ready>
  static int wait(GadgetfsEmulator& emulator, std::unique_lock<std::mutex>& lock, fuse_req_t request,
                  const GadgetfsEmulator::Handle& current, Ready ready) {
    // ready() is checked first, so data already there is delivered even while stopping. Each wait
    // is bounded by kInterruptCheck because an interruption brings no notify.
    while (!ready()) {
      if (emulator.stopping_ || !emulator.handle_current(current)) return ESHUTDOWN;
      if (fuse_req_interrupted(request)) return EINTR;
      emulator.changed_.wait_for(lock, kInterruptCheck);
    }
    return 0;
  }

  // An ep0 handle reads whole events; an endpoint handle reads OUT bytes. O_NONBLOCK turns an
  // empty queue into EAGAIN instead of a wait.
  static void read(fuse_req_t request, fuse_ino_t, size_t size, off_t, fuse_file_info* info) {
    auto& emulator = self(request);
    const auto& current = handle(info);
    std::vector<uint8_t> reply;
    int error = 0;
    {
      std::unique_lock lock(emulator.mutex_);
      const bool nonblocking = (info->flags & O_NONBLOCK) != 0;
      if (!emulator.handle_current(current)) {
        error = ESHUTDOWN;
      } else if (current.file < 0) {
        // Whole events only, as many as fit.
        if (size < kGadgetEventSize) {
          error = EINVAL;
        } else if (nonblocking && emulator.events_.empty()) {
          error = EAGAIN;
        } else if ((error = wait(emulator, lock, request, current, [&] { return !emulator.events_.empty(); })) == 0) {
          // E.g. a 40-byte read with five 12-byte events queued takes three (36 bytes); a fourth
          // would need 48.
          while (!emulator.events_.empty() && reply.size() + kGadgetEventSize <= size) {
            reply.insert(reply.end(), emulator.events_.front().begin(), emulator.events_.front().end());
            emulator.events_.pop_front();
          }
        }
      } else {
        const auto& endpoint = emulator.endpoints_[current.file];
        // Only a configured OUT file can be read; an IN or unconfigured file gives EINVAL.
        if (!endpoint.configured || endpoint.in) {
          error = EINVAL;
        } else if (nonblocking && emulator.out_bytes_.empty()) {
          error = EAGAIN;
        } else if ((error = wait(emulator, lock, request, current, [&] { return !emulator.out_bytes_.empty(); })) ==
                   0) {
          // One byte stream serves every OUT file, and a read takes up to its size: with 100 bytes
          // queued, a 64-byte read gets 64 and leaves 36.
          const size_t taken = std::min(size, emulator.out_bytes_.size());
          reply.assign(emulator.out_bytes_.begin(), emulator.out_bytes_.begin() + taken);
          emulator.out_bytes_.erase(emulator.out_bytes_.begin(), emulator.out_bytes_.begin() + taken);
        }
      }
    }
    if (error != 0) {
      fuse_reply_err(request, error);
      return;
    }
    emulator.changed_.notify_all();
    fuse_reply_buf(request, reinterpret_cast<const char*>(reply.data()), reply.size());
  }

  // The first write must be the exact descriptor set and clears OUT bytes left over. Later writes
  // are data stages, taken only while control_in waits for one; otherwise EBUSY.
  static int write_ep0(GadgetfsEmulator& emulator, std::span<const uint8_t> bytes) {
    if (!emulator.descriptors_written_) {
      const std::string refusal = emulator.refusal_of_ep0_configuration(bytes);
      if (!refusal.empty()) {
        log_err("gadgetfs: %s: configuration refused: %s\n", kEmulatedController, refusal.c_str());
        return EINVAL;
      }
      emulator.descriptors_written_ = true;
      emulator.out_bytes_.clear();
      log_err("gadgetfs: %s: descriptors written, endpoint files appear\n", kEmulatedController);
      return 0;
    }
    // A data stage is written only while the host waits for one.
    if (!emulator.awaiting_data_) return EBUSY;
    emulator.awaiting_data_ = false;
    // control_in takes these bytes as its answer.
    emulator.data_stage_.emplace(bytes.begin(), bytes.end());
    return 0;
  }

  // An endpoint file's first write is its configuration; after that only IN files take data, each
  // write one transfer. A write waits while kInTransferLimit transfers are queued, until
  // take_in_transfers drains them.
  static int write_endpoint(GadgetfsEmulator& emulator, std::unique_lock<std::mutex>& lock, fuse_req_t request,
                            const GadgetfsEmulator::Handle& current, std::span<const uint8_t> bytes) {
    auto& endpoint = emulator.endpoints_[current.file];
    if (!endpoint.configured) {
      if (!emulator.endpoint_configuration_fits(endpoint, bytes)) {
        log_err("gadgetfs: %s: configuration refused\n", endpoint.name.c_str());
        return EINVAL;
      }
      endpoint.configured = true;
      log_err("gadgetfs: %s configured\n", endpoint.name.c_str());
      return 0;
    }
    if (!endpoint.in) return EINVAL;
    const int error =
        wait(emulator, lock, request, current, [&] { return emulator.in_transfers_.size() < kInTransferLimit; });
    // Each write stays a separate transfer, keeping its boundaries for the host.
    if (error == 0) emulator.in_transfers_.emplace_back(bytes.begin(), bytes.end());
    return error;
  }

  // On success the whole size is reported written; a write is never partial.
  static void write(fuse_req_t request, fuse_ino_t, const char* data, size_t size, off_t, fuse_file_info* info) {
    auto& emulator = self(request);
    const auto& current = handle(info);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data), size);
    int error;
    {
      std::unique_lock lock(emulator.mutex_);
      if (!emulator.handle_current(current)) {
        error = ESHUTDOWN;
      } else if (current.file < 0) {
        error = write_ep0(emulator, bytes);
      } else {
        error = write_endpoint(emulator, lock, request, current, bytes);
      }
    }
    emulator.changed_.notify_all();
    if (error != 0) {
      fuse_reply_err(request, error);
    } else {
      fuse_reply_write(request, size);
    }
  }

  // ep0 keeps only its latest poll handle, destroying the one it replaces; post_event consumes it
  // to wake the poller. Endpoint files store none: IN files report POLLOUT unconditionally, OUT
  // files POLLIN while bytes wait.
  static void poll(fuse_req_t request, fuse_ino_t, fuse_file_info* info, fuse_pollhandle* poll_handle) {
    auto& emulator = self(request);
    const auto& current = handle(info);
    unsigned ready = 0;
    fuse_pollhandle* replaced = nullptr;
    {
      std::lock_guard lock(emulator.mutex_);
      if (!emulator.handle_current(current)) {
        ready = POLLHUP;
      } else if (current.file < 0) {
        if (poll_handle != nullptr) {
          replaced = emulator.ep0_poll_;
          emulator.ep0_poll_ = poll_handle;
          poll_handle = nullptr;
        }
        ready = emulator.events_.empty() ? 0 : POLLIN;
      } else {
        ready = emulator.endpoints_[current.file].in ? POLLOUT : (emulator.out_bytes_.empty() ? 0 : POLLIN);
      }
    }
    // Handles are destroyed after the lock is released.
    if (replaced != nullptr) fuse_pollhandle_destroy(replaced);
    if (poll_handle != nullptr) fuse_pollhandle_destroy(poll_handle);
    fuse_reply_poll(request, ready);
  }

  // Only the clear-halt command on an endpoint file succeeds, and it changes no state; anything
  // else, or any command on ep0, gives ENOTTY.
  static void ioctl(fuse_req_t request, fuse_ino_t, unsigned int command, void*, fuse_file_info* info, unsigned,
                    const void*, size_t, size_t) {
    if (command != kGadgetfsClearHalt || handle(info).file < 0) {
      fuse_reply_err(request, ENOTTY);
      return;
    }
    fuse_reply_ioctl(request, 0, nullptr, 0);
  }
};

// Fourteen files in a fixed order, ep1in, ep1out, ep2in ... ep7out; inodes derive from these
// indices, so the order must not change.
GadgetfsEmulator::GadgetfsEmulator() {
  for (uint8_t number = 1; number <= kEndpointNumbers; ++number) {
    endpoints_.push_back({"ep" + std::to_string(number) + "in", number, true});
    endpoints_.push_back({"ep" + std::to_string(number) + "out", number, false});
  }
}

GadgetfsEmulator::~GadgetfsEmulator() { unmount(); }

bool GadgetfsEmulator::mount(const std::string& mount_point) {
  // Built once and shared by every mount.
  static const fuse_lowlevel_ops operations = [] {
    fuse_lowlevel_ops ops{};
    ops.lookup = GadgetfsOperations::lookup;
    ops.getattr = GadgetfsOperations::getattr;
    ops.readdir = GadgetfsOperations::readdir;
    ops.open = GadgetfsOperations::open;
    ops.release = GadgetfsOperations::release;
    ops.read = GadgetfsOperations::read;
    ops.write = GadgetfsOperations::write;
    ops.poll = GadgetfsOperations::poll;
    ops.ioctl = GadgetfsOperations::ioctl;
    return ops;
  }();
  // Mutable arrays because fuse_args takes char pointers.
  char program[] = "gadgetfs";
  char option[] = "-o";
  char name[] = "fsname=gadgetfs,subtype=gadgetfs";
  char* arguments[] = {program, option, name};
  fuse_args args = FUSE_ARGS_INIT(3, arguments);
  session_ = fuse_session_new(&args, &operations, sizeof operations, this);
  if (session_ == nullptr || fuse_session_mount(session_, mount_point.c_str()) != 0) {
    log_err("gadgetfs: cannot mount on %s\n", mount_point.c_str());
    // session_ is left null on failure, so unmount() then does nothing.
    if (session_ != nullptr) fuse_session_destroy(session_);
    session_ = nullptr;
    return false;
  }
  mount_point_ = mount_point;
  loop_ = std::thread([this] {
    fuse_loop_config* config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(config, 16);  // blocked reads each hold a thread
    fuse_session_loop_mt(session_, config);
    fuse_loop_cfg_destroy(config);
  });
  return true;
}

// stopping_ is set first so every wait, on the file side and the host side, ends; only then does
// the session exit and the loop get joined.
void GadgetfsEmulator::unmount() {
  if (session_ == nullptr) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  fuse_session_exit(session_);
  // The loop's threads wait in reads of the kernel's channel. Detached from
  // the tree, the file system ends its connection once no file on it is open
  // (usblink gone), which fails those reads and ends the loop (a request
  // that comes meanwhile ends it too); only then is the channel closed, by
  // the session's destruction, so that no descriptor is closed under a reader.
  const bool detached = ::umount2(mount_point_.c_str(), MNT_DETACH) == 0;
  if (loop_.joinable()) loop_.join();
  // If the lazy detach failed, libfuse's own unmount is tried before the session is destroyed.
  if (!detached) fuse_session_unmount(session_);
  fuse_session_destroy(session_);
  session_ = nullptr;
  // A poll handle stored by poll() and never consumed is released last.
  if (ep0_poll_ != nullptr) fuse_pollhandle_destroy(ep0_poll_);
  ep0_poll_ = nullptr;
}

// Bumping the generation makes every open handle stale, endpoint handles included, so their later
// closes change nothing. Endpoints go back to unopened and unconfigured but keep name, number and
// direction.
void GadgetfsEmulator::reset_device() {
  ++generation_;
  ep0_open_ = false;
  descriptors_written_ = false;
  events_.clear();
  awaiting_data_ = false;
  data_stage_.reset();
  for (auto& endpoint : endpoints_) endpoint = {endpoint.name, endpoint.number, endpoint.in};
  out_bytes_.clear();
  in_transfers_.clear();
  log_err("gadgetfs: %s closed, device gone\n", kEmulatedController);
}

// Empty when the bytes match exactly; otherwise the reason: a size mismatch first, else the first
// differing byte, e.g. "byte 5 is 3C, expected 40".
std::string GadgetfsEmulator::refusal_of_ep0_configuration(std::span<const uint8_t> bytes) const {
  const std::vector<uint8_t> expected = expected_ep0_configuration();
  if (bytes.size() != expected.size()) {
    return std::to_string(bytes.size()) + " bytes, expected " + std::to_string(expected.size());
  }
  // Sizes are equal here, so mismatch cannot read past expected.
  const auto [wrong, _] = std::mismatch(bytes.begin(), bytes.end(), expected.begin());
  if (wrong == bytes.end()) return "";
  const size_t offset = static_cast<size_t>(wrong - bytes.begin());
  return "byte " + std::to_string(offset) + " is " + hex_byte(*wrong) + ", expected " + hex_byte(expected[offset]);
}

// An address's low nibble is the endpoint number and bit 7 the direction: 0x81 is ep1in, 0x02
// ep2out. The first expected endpoint that matches decides; a file with none refuses every
// configuration.
bool GadgetfsEmulator::endpoint_configuration_fits(const EndpointFile& file, std::span<const uint8_t> bytes) const {
  for (const auto& endpoint : expected_endpoints()) {
    const bool in = (endpoint.address & 0x80) != 0;
    if ((endpoint.address & 0x0F) != file.number || in != file.in) continue;
    const std::vector<uint8_t> expected = endpoint_configuration(endpoint);
    return std::equal(bytes.begin(), bytes.end(), expected.begin(), expected.end());
  }
  return false;
}

// Same address decoding, but only configured files count; null when none matches.
GadgetfsEmulator::EndpointFile* GadgetfsEmulator::configured_endpoint(uint8_t address) {
  for (auto& endpoint : endpoints_) {
    if (endpoint.configured && endpoint.number == (address & 0x0F) && endpoint.in == ((address & 0x80) != 0))
      return &endpoint;
  }
  return nullptr;
}

// Called with mutex_ held; the caller must notify with and destroy what it gets.
fuse_pollhandle* GadgetfsEmulator::take_poll_handle() {
  fuse_pollhandle* poll_handle = ep0_poll_;
  ep0_poll_ = nullptr;
  return poll_handle;
}

uint64_t GadgetfsEmulator::generation() {
  std::lock_guard lock(mutex_);
  return generation_;
}

// True only when the descriptors are written within timeout_ms, at once if they already are;
// stopping ends the wait early with false.
bool GadgetfsEmulator::wait_for_descriptors(uint32_t timeout_ms) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return descriptors_written_ || stopping_; }) &&
         descriptors_written_;
}

// The poll handle is taken under the lock but notified and destroyed outside it.
void GadgetfsEmulator::post_event(const GadgetEventBytes& event) {
  fuse_pollhandle* waiting;
  {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    waiting = take_poll_handle();
  }
  changed_.notify_all();
  if (waiting != nullptr) {
    fuse_lowlevel_notify_poll(waiting);
    fuse_pollhandle_destroy(waiting);
  }
}

// awaiting_data_ is armed and any old stage dropped before the event is posted, so a write right
// after it is accepted and a stale stage is never returned. A timeout, stop or device change
// leaves the answer empty; clearing awaiting_data_ makes later ep0 writes get EBUSY.
std::optional<std::vector<uint8_t>> GadgetfsEmulator::control_in(const SetupRequest& setup, uint32_t timeout_ms) {
  uint64_t device;
  {
    std::lock_guard lock(mutex_);
    device = generation_;
    awaiting_data_ = true;
    data_stage_.reset();
  }
  post_event(make_setup_event(setup));
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                    [&] { return data_stage_.has_value() || stopping_ || generation_ != device; });
  awaiting_data_ = false;
  auto answer = std::move(data_stage_);
  data_stage_.reset();
  return answer;
}

// True only if the same device remains and every address is configured; an empty list is true at
// once.
bool GadgetfsEmulator::wait_endpoints_configured(std::span<const uint8_t> addresses, uint32_t timeout_ms) {
  std::unique_lock lock(mutex_);
  const uint64_t device = generation_;
  const auto all_configured = [&] {
    return std::all_of(addresses.begin(), addresses.end(),
                       [&](uint8_t address) { return configured_endpoint(address) != nullptr; });
  };
  changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                    [&] { return all_configured() || stopping_ || generation_ != device; });
  return generation_ == device && all_configured();
}

// Appended bytes join one stream; read boundaries come from the device's read sizes, not from
// these calls.
void GadgetfsEmulator::send_out(std::span<const uint8_t> bytes) {
  {
    std::lock_guard lock(mutex_);
    out_bytes_.insert(out_bytes_.end(), bytes.begin(), bytes.end());
  }
  changed_.notify_all();
}

size_t GadgetfsEmulator::out_backlog() {
  std::lock_guard lock(mutex_);
  return out_bytes_.size();
}

// The swap takes everything and leaves the queue empty; the notify wakes device writes blocked at
// kInTransferLimit.
std::vector<std::vector<uint8_t>> GadgetfsEmulator::take_in_transfers() {
  std::vector<std::vector<uint8_t>> transfers;
  {
    std::lock_guard lock(mutex_);
    transfers.swap(in_transfers_);
  }
  changed_.notify_all();
  return transfers;
}
