#include "usblink/gadget_bridge.h"

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <utility>

#include "common/log.h"
#include "usblink/usblink_constants.h"

namespace {

// The read thread can be cancelled only while it waits: in its first pause
// and inside an OUT read. Everywhere else (the demultiplexer, its callbacks,
// the log) it runs to the end of what it does.
template <class Call>
auto cancellable(Call call) {
  pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
  auto result = call();
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  return result;
}

// Stores a value into a flag on every way out of a scope, cancellation
// included: the ep0 flag released after a read, the read thread marked
// finished.
class StoreOnExit {
 public:
  StoreOnExit(std::atomic<bool>& flag, bool value) : flag_(flag), value_(value) {}
  ~StoreOnExit() { flag_.store(value_); }
  StoreOnExit(const StoreOnExit&) = delete;
  StoreOnExit& operator=(const StoreOnExit&) = delete;

 private:
  std::atomic<bool>& flag_;
  const bool value_;
};

}  // namespace

GadgetBridge::GadgetBridge(GadgetFiles& files, std::string folder, StreamDemux& demux, Watchdog& watchdog,
                           SleepAction sleep)
    : files_(files), folder_(std::move(folder)), demux_(demux), watchdog_(watchdog), sleep_(std::move(sleep)) {}

int GadgetBridge::gadget_init(uint16_t vendor, uint16_t product) {
  if (demux_.allocate() != 0) {
    log_err("Couldn't allocate memory\n");
    return -1;
  }
  usb_active_.store(false);
  log_err("Gadget init 0x%02X:0x%02X\n", vendor, product);
  descriptors_ = std::make_unique<UsblinkDescriptors>(vendor, product);
  context_ = usbdev_open(&descriptors_->device(), files_, folder_.c_str());
  if (context_ == nullptr) {
    log_err("Couldn't open USB device\n");
    return -1;
  }
  log_err("USB device opened\n");
  usbdev_set_event_cb(context_, on_gadget_event, this);
  // The device layer's own lines stay silent.
  usbdev_set_debug_level(context_, 0);
  log_err("Gadget init done\n");
  return 0;
}

int GadgetBridge::poll_step() {
  reap_finished_reader();
  // While the stream flows the read thread owns the OUT endpoint; ep0 is
  // served only while no stream flows.
  if (usb_active_.load()) return 1;
  // Before the first read succeeds, ep0 is served even while the read thread
  // waits inside that read; the flag is released only by whoever took it.
  const bool took_ep0 = !ep0_busy_.exchange(true);
  short revents = 0;
  int ready = files_.poll(usbdev_control_fd(context_), POLLIN | POLLPRI, kEp0PollMs, revents);
  // A signal cut the poll short: nothing is wrong with ep0.
  if (ready < 0 && errno == EINTR) ready = 0;
  int result = 1;
  if (ready < 0 || stop_requested_.load()) {
    log_err("poll error or break!\n");
    result = 0;
  } else if (ready > 0 && (revents & POLLIN) != 0) {
    usbdev_handle_control_event(context_);
  }
  if (took_ep0) ep0_busy_.store(false);
  return result;
}

int GadgetBridge::write_in(const uint8_t* data, size_t length) {
  // Counted before usb_active is looked at, and the shutdown clears usb_active
  // before it counts: either this write sees the stream ended, or the
  // shutdown sees the write and keeps the endpoint open for it.
  in_writes_.fetch_add(1);
  GadgetEndpoint* const in = in_endpoint_.load();
  const int written = in != nullptr && usb_active_.load() ? usbdev_endpoint_write(in, data, length, 0) : -1;
  in_writes_.fetch_sub(1);
  return written;
}

void GadgetBridge::gadget_shutdown() {
  stop_requested_.store(true);
  usb_active_.store(false);
  cancel_reader();
  // The reader leaves at once from its pause or a read; a read that
  // cancellation cannot end still uses its endpoint, and the gadget then stays
  // open until the process ends.
  const auto reader_gone = [this] { return !reader_started_ || reader_finished_.load(); };
  for (uint32_t waited = 0; waited < kShutdownPauseMs && (!reader_gone() || in_writes_.load() != 0); ++waited)
    sleep_(1);
  if (reader_gone() && in_writes_.load() == 0) {
    join_reader();
    close_endpoints();
    usbdev_close(context_);
    context_ = nullptr;
  }
  log_err("Exit gadget\n");
}

void GadgetBridge::on_gadget_event(GadgetContext*, const GadgetEvent& event, void* user_data) {
  static_cast<GadgetBridge*>(user_data)->handle_event(event);
}

void GadgetBridge::handle_event(const GadgetEvent& event) {
  switch (event.type) {
    case kGadgetEndpointEnabled:
      if (event.number == kInEndpointNumber) {
        in_endpoint_.store(usbdev_endpoint(context_, event.number));
        connected_check();
      } else if (event.number == kOutEndpointNumber) {
        out_endpoint_.store(usbdev_endpoint(context_, event.number));
        start_reader();
        connected_check();
      }
      break;
    case kGadgetEndpointDisabled:
      if (event.number == kInEndpointNumber) {
        in_endpoint_.store(nullptr);
        log_err("USB endpoint IN disabled\n");
      } else if (event.number == kOutEndpointNumber) {
        out_endpoint_.store(nullptr);
        log_err("USB endpoint OUT disabled\n");
      }
      break;
    case kGadgetDisconnected:
      log_err("USB disconnected\n");
      cancel_reader();
      break;
    default:
      break;
  }
}

void GadgetBridge::connected_check() {
  if (in_endpoint_.load() != nullptr && out_endpoint_.load() != nullptr) log_err("USB connected\n");
}

void GadgetBridge::start_reader() {
  // One reader per OUT endpoint: one that a disconnect cancelled, or that
  // stopped, is joined before the next one starts.
  if (reader_started_ && !reader_finished_.load() && !reader_cancelled_) return;
  join_reader();
  stop_requested_.store(false);
  reader_finished_.store(false);
  if (pthread_create(&reader_, nullptr, reader_main, this) != 0) {
    log_err("usbRead_thread create failed");
    std::abort();
  }
  reader_started_ = true;
}

void GadgetBridge::cancel_reader() {
  if (!reader_started_) return;
  pthread_cancel(reader_);
  reader_cancelled_ = true;
}

void GadgetBridge::join_reader() {
  if (!reader_started_) return;
  pthread_join(reader_, nullptr);
  reader_started_ = false;
  reader_cancelled_ = false;
}

void GadgetBridge::reap_finished_reader() {
  if (!reader_started_ || !reader_finished_.load()) return;
  join_reader();
  close_endpoints();
}

void GadgetBridge::close_endpoints() {
  if (GadgetEndpoint* in = in_endpoint_.exchange(nullptr)) usbdev_endpoint_close(in);
  if (GadgetEndpoint* out = out_endpoint_.exchange(nullptr)) usbdev_endpoint_close(out);
}

void* GadgetBridge::reader_main(void* bridge) {
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  static_cast<GadgetBridge*>(bridge)->read_stream();
  return nullptr;
}

void GadgetBridge::read_stream() {
  // Its endpoints are closed by the main thread once it is finished, so that
  // the gadget context changes on one thread only.
  StoreOnExit finished(reader_finished_, true);
  log_err("USB read thread started\n");
  cancellable([this] {
    sleep_(kFirstReadPauseMs);
    return 0;
  });
  while (!stop_requested_.load()) {
    const int count = read_once();
    if (count <= 0) {
      log_err("read failed\n");
      usb_active_.store(false);
      stop_requested_.store(true);
      return;
    }
    usb_active_.store(true);
    watchdog_.reset();
    if (demux_.take_read(static_cast<size_t>(count)) != 0) {
      usb_active_.store(false);
      stop_requested_.store(true);
      return;
    }
  }
}

int GadgetBridge::read_once() {
  while (ep0_busy_.exchange(true)) sleep_(1);
  StoreOnExit release(ep0_busy_, false);
  GadgetEndpoint* const out = out_endpoint_.load();
  // The host unconfigured the device: nothing more to read.
  if (out == nullptr) return -1;
  return cancellable([&] { return usbdev_endpoint_read(out, demux_.read_space(), StreamDemux::kReadSize, 0); });
}
