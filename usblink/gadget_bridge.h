// The gadget side of usblink: opens the device, serves ep0 while no stream
// flows, runs the USB read thread that feeds the stream demultiplexer, and
// writes IN transfers towards the camera.
//
// Threads: the main thread (gadget init, poll steps with the event callback,
// shutdown), the USB read thread (one per OUT endpoint enable), and the
// writers of IN transfers (command relay, heartbeat). The gadget context is
// changed only on the main thread; the read thread only reads the OUT endpoint
// and hands what it read to the demultiplexer.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/clock.h"
#include "usblink/stream_demux.h"
#include "usblink/usbdev/descriptors.h"
#include "usblink/usbdev/gadget_files.h"
#include "usblink/usbdev/usbdev.h"
#include "usblink/watchdog.h"

class GadgetBridge {
 public:
  GadgetBridge(GadgetFiles& files, std::string folder, StreamDemux& demux, Watchdog& watchdog,
               SleepAction sleep = sleep_ms);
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
  void cancel_reader();
  void join_reader();
  void reap_finished_reader();
  void close_endpoints();
  static void* reader_main(void* bridge);
  void read_stream();
  int read_once();

  GadgetFiles& files_;
  const std::string folder_;
  StreamDemux& demux_;
  Watchdog& watchdog_;
  SleepAction sleep_;

  std::unique_ptr<UsblinkDescriptors> descriptors_;
  GadgetContext* context_ = nullptr;
  std::atomic<GadgetEndpoint*> in_endpoint_{nullptr};
  // IN writes under way (command relay, heartbeat): the shutdown closes the
  // gadget only once none is.
  std::atomic<int> in_writes_{0};
  std::atomic<GadgetEndpoint*> out_endpoint_{nullptr};

  pthread_t reader_{};
  bool reader_started_ = false;    // a reader exists and is not joined yet
  bool reader_cancelled_ = false;  // a disconnect cancelled it
  std::atomic<bool> reader_finished_{false};  // it has left its loop

  std::atomic<bool> stop_requested_{false};
  // Keeps an OUT read and ep0 handling apart; taken by exchange.
  std::atomic<bool> ep0_busy_{false};
  std::atomic<bool> usb_active_{false};
};
