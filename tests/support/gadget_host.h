// An in-process gadgetfs with the USB host behind it, for the device layer's
// and the bridge's unit tests. It lists a folder of controller and endpoint
// files, queues the host's ep0 events, and records what the device writes: the
// configuration written to each file, and every transfer on ep0 after it,
// zero-length ones included, so that an acknowledge (zero-length read) and a
// stall (zero-length transfer against the request's direction) can be told
// apart exactly.
//
// Safe for the bridge's threads, and strict as gadgetfs is where they meet:
// - an endpoint read waits for the host's bytes; a signal ends the wait with
//   EINTR, as it ends a gadgetfs transfer, and nothing else does (closing the
//   descriptor under it does not);
// - an endpoint file is busy (EBUSY) while it is open or a transfer still
//   holds it after its descriptor was closed;
// - it counts the reads of each endpoint under way at once, and the endpoint
//   reads made while an ep0 answer was being written.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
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
  ~GadgetHost() override;

  // The host's side of ep0, queued until the device reads its events; events
  // queued before one read come in that read, as a batch.
  void connect(int speed);
  void disconnect();
  void suspend();
  void setup(uint8_t request_type, uint8_t request, uint16_t value, uint16_t index, uint16_t length);

  // Faults a test arranges (set before the device's threads run).
  bool listing_fails = false;
  std::set<std::string> failing_config_writes;
  std::set<std::string> failing_clear_halts;
  // Each ep0 data stage waits up to this long for an endpoint read to start,
  // so that a read that does not keep away from ep0 handling shows; or less,
  // once ep0_answer_release (when set) returns true.
  int ep0_answer_hold_ms = 0;
  std::function<bool()> ep0_answer_release;

  // The ep0 transfers since the last call.
  std::vector<Ep0Transfer> take_ep0_transfers();
  // The first write to the file (its configuration); empty when none.
  Bytes config_of(const std::string& name) const;
  // Files open now, in the order they were opened.
  std::vector<std::string> open_files() const;
  // Clear-halt requests, by file name, in order.
  std::vector<std::string> cleared() const;
  // Bytes the endpoint's reads return; once they are taken, a read waits for
  // more, or returns 0 after end_endpoint_data().
  void queue_endpoint_data(const std::string& name, const Bytes& data);
  void end_endpoint_data(const std::string& name);
  // What endpoint writes delivered.
  std::vector<Bytes> delivered_to(const std::string& name) const;
  // Waits until a read of the endpoint waits for bytes.
  void wait_for_waiting_read(const std::string& name);
  // The most reads of one endpoint under way at once, and the endpoint reads
  // that began while an ep0 answer was being written.
  int most_reads_at_once() const;
  int reads_during_ep0_answers() const;
  // Endpoint opens refused because the file was busy.
  int busy_opens() const;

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
  ssize_t read_endpoint(std::string name, void* buffer, size_t length);
  void answer_ep0(const uint8_t* bytes, size_t length);
  void signal_data();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int data_pipe_[2] = {-1, -1};  // a byte for every change an endpoint read waits for
  std::string folder_;
  std::vector<std::string> entries_;
  std::vector<Bytes> events_;
  std::map<int, OpenFile> open_;
  std::map<std::string, int> holders_;  // open descriptors and transfers under way, per file
  int next_fd_ = 100;
  std::map<std::string, Bytes> configs_;
  std::vector<Ep0Transfer> ep0_transfers_;
  std::vector<std::string> cleared_;
  std::map<std::string, Bytes> endpoint_data_;
  std::set<std::string> ended_;
  std::map<std::string, std::vector<Bytes>> delivered_;
  std::map<std::string, int> reads_now_;
  std::set<std::string> waiting_reads_;
  int most_reads_at_once_ = 0;
  bool answering_ep0_ = false;
  int reads_during_ep0_answers_ = 0;
  int busy_opens_ = 0;
};
