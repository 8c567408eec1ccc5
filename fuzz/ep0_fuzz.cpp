// The device layer's ep0 handling: usblink's descriptors opened on a fake
// gadgetfs whose ep0 reads return the input as event bytes. Input: chunks of
// [read length 0..60][bytes], each one read of ep0 (whole 12-byte events and
// a torn tail). No data stage may be longer than a setup of the read asked
// for, and closing the device leaves no file open.
#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "fuzz/fuzz_support.h"
#include "usblink/usbdev/descriptors.h"
#include "usblink/usbdev/usbdev.h"

namespace {

DiscardLog discard_log;

constexpr const char* kFolder = "/dev/gadget";

class FuzzGadgetFiles : public GadgetFiles {
 public:
  explicit FuzzGadgetFiles(FuzzInput& input) : input_(input) {}

  int list_directory(const std::string&, std::vector<std::string>& names) override {
    names = {".", "..", "fe980000.usb", "ep1in", "ep1out", "ep2in", "ep2out", "ep6in", "ep6out", "ep-a"};
    return 0;
  }
  int open(const std::string& path) override {
    const int fd = next_fd_++;
    open_[fd] = path.substr(path.rfind('/') + 1);
    if (open_[fd] == "fe980000.usb") ep0_fd_ = fd;
    return fd;
  }
  int close(int fd) override {
    FUZZ_CHECK(open_.erase(fd) == 1);
    return 0;
  }
  ssize_t read(int fd, void* buffer, size_t length) override {
    FUZZ_CHECK(open_.count(fd) == 1);
    if (fd != ep0_fd_ || length == 0) return 0;
    const auto [bytes, taken] = input_.bytes(std::min<size_t>(input_.byte() % 61, length));
    std::memcpy(buffer, bytes, taken);
    // The longest data stage this read's setups allow.
    longest_answer_ = 0;
    for (size_t at = 0; at + 12 <= taken; at += 12) {
      if (get_le32(bytes + at + 8) == 3) longest_answer_ = std::max<size_t>(longest_answer_, get_le16(bytes + at + 6));
    }
    return static_cast<ssize_t>(taken);
  }
  ssize_t write(int fd, const void*, size_t length) override {
    FUZZ_CHECK(open_.count(fd) == 1);
    if (fd == ep0_fd_) {
      if (ep0_configured_) FUZZ_CHECK(length <= longest_answer_);
      ep0_configured_ = true;
    }
    return static_cast<ssize_t>(length);
  }
  int clear_halt(int fd) override {
    FUZZ_CHECK(open_.count(fd) == 1);
    return 0;
  }
  int poll(int, short, int, short& revents) override {
    revents = 1;
    return 1;
  }

  size_t open_count() const { return open_.size(); }

 private:
  FuzzInput& input_;
  std::map<int, std::string> open_;
  int next_fd_ = 10;
  int ep0_fd_ = -1;
  bool ep0_configured_ = false;
  size_t longest_answer_ = 0;
};

void count_event(GadgetContext*, const GadgetEvent& event, void*) {
  FUZZ_CHECK(event.type >= kGadgetEndpointEnabled && event.type <= kGadgetSuspended);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const UsblinkDescriptors descriptors{kAccessoryVendor, kAccessoryProduct};
  FuzzInput input(data, size);
  FuzzGadgetFiles files(input);
  GadgetContext* context = usbdev_open(&descriptors.device(), files, kFolder);
  FUZZ_CHECK(context != nullptr);
  usbdev_set_event_cb(context, count_event, nullptr);
  while (!input.empty()) usbdev_handle_control_event(context);
  FUZZ_CHECK(usbdev_close(context) == 0);
  FUZZ_CHECK(files.open_count() == 0);
  return 0;
}
