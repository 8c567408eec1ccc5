// The gadget side of usblink: opens the device, serves ep0 while no stream
// flows, runs the USB read thread that feeds the stream demultiplexer, and
// writes IN transfers towards the camera.
//
// Threads: the main thread (gadget init, poll steps with the event callback,
// shutdown), the USB read thread (one at a time, started per OUT endpoint
// enable), and the writers of IN transfers (command relay, heartbeat). The
// gadget context is changed only on the main thread; the read thread only
// reads the OUT endpoint and hands what it read to the demultiplexer.
//
// Nothing closes an endpoint's file under a thread that uses it: before the
// device layer closes one (the host unconfigured the device, or selected the
// configuration again), and at a disconnect and at shutdown, the read thread
// is stopped and joined (its read ended by a signal) and the IN writes under
// way are waited for. The read thread gives up its wait for ep0 when it is
// stopped, so the main thread may join it while handling ep0.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/clock.h"
#include "common/reader_thread.h"
#include "usblink/stream_demux.h"
#include "usblink/usblink_constants.h"
#include "usblink/usbdev/descriptors.h"
#include "usblink/usbdev/gadget_files.h"
#include "usblink/usbdev/usbdev.h"
#include "usblink/watchdog.h"

class GadgetBridge {
 public:
  // sleep paces the short waits (1 ms) for ep0 and for IN writes;
  // first_read_pause_ms is the read thread's pause after the endpoints open.
  GadgetBridge(GadgetFiles& files, std::string folder, StreamDemux& demux, Watchdog& watchdog,
               SleepAction sleep = sleep_ms, uint32_t first_read_pause_ms = kFirstReadPauseMs);
  ~GadgetBridge();
  GadgetBridge(const GadgetBridge&) = delete;
  GadgetBridge& operator=(const GadgetBridge&) = delete;

  // Allocates the receive buffer and opens the gadget with the given identity:
  // 0, or -1 after its message.
  int gadget_init(uint16_t vendor, uint16_t product);
  // One ep0 service: a 10 ms poll and the events it finds. 0 when the poll
  // fails or a stop was requested (the main loop then ends), else 1.
  int poll_step();
  // One IN transfer towards the camera while the stream flows; dropped (-1)
  // otherwise.
  int write_in(const uint8_t* data, size_t length);
  // Stops the read thread and closes the gadget.
  void gadget_shutdown();

  bool usb_active() const { return usb_active_.load(); }

 private:
  static void on_gadget_event(GadgetContext* context, const GadgetEvent& event, void* user_data);
  void handle_event(const GadgetEvent& event);
  void connected_check();

  void start_reader();
  void stop_in_writes();
  void close_endpoints();
  void read_stream();
  int read_once();

  GadgetFiles& files_;
  const std::string folder_;
  StreamDemux& demux_;
  Watchdog& watchdog_;
  SleepAction sleep_;
  const uint32_t first_read_pause_ms_;

  std::unique_ptr<UsblinkDescriptors> descriptors_;
  GadgetContext* context_ = nullptr;
  std::atomic<GadgetEndpoint*> in_endpoint_{nullptr};
  // IN writes under way (command relay, heartbeat): the IN file closes only
  // once none is.
  std::atomic<int> in_writes_{0};
  std::atomic<GadgetEndpoint*> out_endpoint_{nullptr};

  ReaderThread reader_;
  std::atomic<bool> stop_requested_{false};
  // Keeps an OUT read and ep0 handling apart; taken by exchange.
  std::atomic<bool> ep0_busy_{false};
  std::atomic<bool> usb_active_{false};
};
