// All of usblink's modules, one instance each, wired together, and the steps
// of its start-up. main() runs the steps in order.
//
// Every ending of the program (the main loop's end, the watchdog, SIGINT, a
// failed receive from the controller, a closed video output) runs on the main
// thread: the other threads and the signal handler only ask for it, so the
// gadget is never closed under a thread that still uses it. Should the main
// thread not act within two seconds, the watchdog ends the process itself
// with the status that the ending asked for.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/periodic_task.h"
#include "common/reader_thread.h"
#include "common/shell.h"
#include "usblink/controller_socket.h"
#include "usblink/data_buffer.h"
#include "usblink/gadget_bridge.h"
#include "usblink/heartbeat.h"
#include "usblink/stream_demux.h"
#include "usblink/usbdev/gadget_files.h"
#include "usblink/video_output.h"
#include "usblink/watchdog.h"

class UsblinkApp {
 public:
  UsblinkApp(Shell& shell, GadgetFiles& files, std::string gadget_folder);

  void mount_gadgetfs();
  int init_udp();
  int init_gadget();
  void install_stop_signal();
  void start_timers();
  [[noreturn]] void run_main_loop();

  // Ends the process without running destructors: the relay threads still
  // run and must not meet destroyed objects.
  [[noreturn]] static void end_process(int status);

 private:
  enum class Ending { kNone, kWatchdog, kReceiveFailed, kVideoClosed };

  void relay_commands();
  void send_data();
  void ask_ending(Ending ending);
  int asked_status() const;
  void end_if_asked();

  Shell& shell_;
  const std::string gadget_folder_;

  std::atomic<Ending> ending_{Ending::kNone};
  ControllerSocket socket_;
  DataBuffer data_buffer_;
  VideoOutput video_;
  StreamDemux demux_;
  Watchdog watchdog_;
  GadgetBridge gadget_;
  Heartbeat heartbeat_;
  ReaderThread command_relay_;
  PeriodicTask data_sender_;
  PeriodicTask main_loop_;
};
