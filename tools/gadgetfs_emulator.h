// gadgetfs emulated in user space (FUSE), for one device controller, so that
// usblink runs unchanged on a machine without a USB device port. It shows the
// files that gadgetfs shows and keeps their rules:
// - the controller's file (ep0): first written with the ep0 configuration
//   (refused unless it is the box's descriptor set byte for byte); then read
//   for 12-byte events (blocking, pollable) and written with data stages;
// - endpoint files, which appear once the descriptors are written, named as
//   the Raspberry Pi's dwc2 controller names them ("ep1in", "ep1out", ...
//   "ep7out"); each is first written with its 18-byte configuration, then
//   read (OUT) or written (IN) one transfer at a time; the clear-halt ioctl is
//   accepted.
// The USB host drives it through the methods below (see UsbCameraHost).
// Zero-length transfers (acknowledge, stall) never reach a FUSE file system:
// the host treats a data stage that does not come as a stall, and learns that
// SET_CONFIGURATION took effect from the endpoint configurations.
// Closing ep0 is the device going away: the endpoint files vanish and the
// next program starts again with the descriptors.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "wire/gadget_wire.h"

struct fuse_session;
struct fuse_pollhandle;

// The Pi Zero's controller, first of the names usblink looks for.
inline constexpr const char* kEmulatedController = "20980000.usb";

class GadgetfsEmulator {
 public:
  GadgetfsEmulator();
  ~GadgetfsEmulator();
  GadgetfsEmulator(const GadgetfsEmulator&) = delete;
  GadgetfsEmulator& operator=(const GadgetfsEmulator&) = delete;

  // Mounts on mount_point (which must exist) and serves it from threads of
  // its own until unmount() or destruction. False with a log line on failure.
  bool mount(const std::string& mount_point);
  void unmount();

  // The host's side. Each device (one open of ep0 until its close) has its
  // own generation number; waits end early when the device goes away.
  uint64_t generation();
  bool wait_for_descriptors(uint32_t timeout_ms);
  void post_event(const GadgetEventBytes& event);
  // Posts a setup request with an IN data stage and waits for the device to
  // write it. Empty when it did not within timeout_ms (a stall).
  std::optional<std::vector<uint8_t>> control_in(const SetupRequest& setup, uint32_t timeout_ms);
  // Waits until the endpoints with these addresses are configured.
  bool wait_endpoints_configured(std::span<const uint8_t> addresses, uint32_t timeout_ms);
  // OUT endpoint: bytes for the device's reads, one read taking what it asks
  // for of them. The backlog lets the host hold back as a full bus would.
  void send_out(std::span<const uint8_t> bytes);
  size_t out_backlog();
  // IN endpoint: the transfers the device wrote since the last call.
  std::vector<std::vector<uint8_t>> take_in_transfers();

 private:
  friend struct GadgetfsOperations;

  struct EndpointFile {
    std::string name;
    uint8_t number;
    bool in;
    bool open = false;
    bool configured = false;
  };
  struct Handle {
    int file;  // -1: ep0, else an index into endpoints_
    uint64_t generation;
  };

  void reset_device();  // with mutex_ held
  bool handle_current(const Handle& handle) const { return handle.generation == generation_; }
  EndpointFile* configured_endpoint(uint8_t address);
  std::string refusal_of_ep0_configuration(std::span<const uint8_t> bytes) const;
  bool endpoint_configuration_fits(const EndpointFile& file, std::span<const uint8_t> bytes) const;
  fuse_pollhandle* take_poll_handle();

  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t generation_ = 1;
  bool stopping_ = false;
  bool ep0_open_ = false;
  bool descriptors_written_ = false;
  std::deque<GadgetEventBytes> events_;
  fuse_pollhandle* ep0_poll_ = nullptr;
  bool awaiting_data_ = false;
  std::optional<std::vector<uint8_t>> data_stage_;
  std::vector<EndpointFile> endpoints_;
  std::deque<uint8_t> out_bytes_;
  std::vector<std::vector<uint8_t>> in_transfers_;

  fuse_session* session_ = nullptr;
  std::string mount_point_;
  std::thread loop_;
};
