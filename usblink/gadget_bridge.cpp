#include "usblink/gadget_bridge.h"

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "common/log.h"

GadgetBridge::GadgetBridge(GadgetFiles& files, std::string folder, StreamDemux& demux, Watchdog& watchdog,
                           SleepAction sleep, uint32_t first_read_pause_ms)
    : files_(files),
      folder_(std::move(folder)),
      demux_(demux),
      watchdog_(watchdog),
      sleep_(std::move(sleep)),
      first_read_pause_ms_(first_read_pause_ms) {}

GadgetBridge::~GadgetBridge() { reader_.stop(); }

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
  // Counted before the endpoint is looked at, and the IN file's close clears
  // the endpoint before it counts: either this write finds no endpoint, or
  // the close sees the write and waits for it.
  in_writes_.fetch_add(1);
  GadgetEndpoint* const in = in_endpoint_.load();
  const int written = in != nullptr && usb_active_.load() ? usbdev_endpoint_write(in, data, length, 0) : -1;
  in_writes_.fetch_sub(1);
  return written;
}

void GadgetBridge::gadget_shutdown() {
  stop_requested_.store(true);
  usb_active_.store(false);
  if (context_ != nullptr) {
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
    case kGadgetEndpointClosing:
      if (event.number == kInEndpointNumber) {
        stop_in_writes();
      } else if (event.number == kOutEndpointNumber) {
        reader_.stop();
        out_endpoint_.store(nullptr);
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
      reader_.stop();
      break;
    default:
      break;
  }
}

void GadgetBridge::connected_check() {
  if (in_endpoint_.load() == nullptr || out_endpoint_.load() == nullptr) return;
  log_err("USB connected\n");
  // A camera that connects is given the whole waiting time to start its
  // stream, however late it enumerated.
  watchdog_.reset();
}

void GadgetBridge::start_reader() {
  // One reader at a time: the one of an earlier OUT file has been stopped
  // before that file closed; a reader still running here is stopped first.
  reader_.stop();
  stop_requested_.store(false);
  if (reader_.start([this] { read_stream(); }) != 0) {
    log_err("usbRead_thread create failed");
    std::abort();
  }
}

void GadgetBridge::stop_in_writes() {
  in_endpoint_.store(nullptr);
  for (uint32_t waited = 0; waited < kInWritesWaitMs && in_writes_.load() != 0; ++waited) sleep_(1);
}

void GadgetBridge::close_endpoints() {
  reader_.stop();
  stop_in_writes();
  out_endpoint_.store(nullptr);
  // Closed on this thread, the one that changes the gadget context.
  if (GadgetEndpoint* in = usbdev_endpoint(context_, kInEndpointNumber)) usbdev_endpoint_close(in);
  if (GadgetEndpoint* out = usbdev_endpoint(context_, kOutEndpointNumber)) usbdev_endpoint_close(out);
}

void GadgetBridge::read_stream() {
  log_err("USB read thread started\n");
  if (reader_.wait_for_stop(first_read_pause_ms_)) return;
  while (!reader_.stopping() && !stop_requested_.load()) {
    const int count = read_once();
    // Stopped: a read that the stop ended is no failure.
    if (reader_.stopping()) return;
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
  // The main thread may hold ep0 while it stops this thread: the wait ends
  // with the stop.
  while (ep0_busy_.exchange(true)) {
    if (reader_.stopping()) return -1;
    sleep_(1);
  }
  GadgetEndpoint* const out = out_endpoint_.load();
  // The host unconfigured the device: nothing more to read.
  const int count = out == nullptr ? -1 : usbdev_endpoint_read(out, demux_.read_space(), StreamDemux::kReadSize, 0);
  ep0_busy_.store(false);
  return count;
}
