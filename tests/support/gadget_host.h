// An in-process gadgetfs with the USB host behind it, for the device layer's
// unit tests. It lists a folder of controller and endpoint files, queues the
// host's ep0 events, and records what the device writes: the configuration
// written to each file, and every transfer on ep0 after it, zero-length ones
// included, so that an acknowledge (zero-length read) and a stall (zero-length
// transfer against the request's direction) can be told apart exactly.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "usblink/usbdev/gadget_files.h"

class GadgetHost : public GadgetFiles {
 public:
  using Bytes = std::vector<uint8_t>;

  // One ep0 transfer after the configuration: a read (the layer only makes
  // zero-length ones) or a write with its bytes.
  struct Ep0Transfer {
    bool read;
    Bytes bytes;
    bool operator==(const Ep0Transfer&) const = default;
  };

  GadgetHost(std::string folder, std::vector<std::string> entries);

  // The host's side of ep0, queued until the device reads its events.
  void connect(int speed);
  void disconnect();
  void suspend();
  void setup(uint8_t request_type, uint8_t request, uint16_t value, uint16_t index, uint16_t length);

  // Faults a test arranges.
  bool listing_fails = false;
  std::set<std::string> failing_config_writes;
  std::set<std::string> failing_clear_halts;

  // The ep0 transfers since the last call.
  std::vector<Ep0Transfer> take_ep0_transfers();
  // The first write to the file (its configuration); empty when none.
  Bytes config_of(const std::string& name) const;
  // Files open now, in the order they were opened.
  std::vector<std::string> open_files() const;
  // Clear-halt requests, by file name, in order.
  const std::vector<std::string>& cleared() const { return cleared_; }
  // Bytes an endpoint read returns, and what endpoint writes delivered.
  void queue_endpoint_data(const std::string& name, Bytes data);
  const std::vector<Bytes>& delivered_to(const std::string& name) { return delivered_[name]; }

  int list_directory(const std::string& folder, std::vector<std::string>& names) override;
  int open(const std::string& path) override;
  int close(int fd) override;
  ssize_t read(int fd, void* buffer, size_t length) override;
  ssize_t write(int fd, const void* data, size_t length) override;
  int clear_halt(int fd) override;
  int poll(int fd, short events, int timeout_ms, short& revents) override;

 private:
  struct OpenFile {
    std::string name;
    bool configured = false;
  };
  void queue_event(const uint8_t (&part)[8], uint32_t type);
  bool is_controller(const std::string& name) const;

  std::string folder_;
  std::vector<std::string> entries_;
  std::vector<Bytes> events_;
  std::map<int, OpenFile> open_;
  int next_fd_ = 100;
  std::map<std::string, Bytes> configs_;
  std::vector<Ep0Transfer> ep0_transfers_;
  std::vector<std::string> cleared_;
  std::map<std::string, Bytes> endpoint_data_;
  std::map<std::string, std::vector<Bytes>> delivered_;
};
