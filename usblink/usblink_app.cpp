/*
 * Builds usblink's modules and joins them with callbacks. Bytes read from the USB gadget pass
 * through the demultiplexer either into the data buffer, which a 1 ms task sends to camhub as UDP
 * datagrams, or into the video output on standard output. A reader thread writes each datagram
 * from the controller socket to the gadget's IN side. The start-up methods run in the order
 * declared, and run_main_loop never returns. Other threads and the SIGINT handler only record an
 * ending in ending_ or g_stop_signal; the main loop acts on it, and the watchdog's last resort
 * reads the same state through asked_status.
 */
#include "usblink/usblink_app.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/log.h"
#include "usblink/usblink_constants.h"

namespace {

// The one flag that the SIGINT handler touches.
volatile std::sig_atomic_t g_stop_signal = 0;

void on_stop_signal(int) { g_stop_signal = 1; }

constexpr int kStatusSignal = 1;
constexpr int kStatusWatchdog = 2;
// A relay towards camhub failed: its socket, or the video output that
// carries the video to it.
constexpr int kStatusRelayFailed = 3;

}  // namespace

// Members are built in declaration order, so demux_ and watchdog_ exist before gadget_ takes
// references to them; the lambdas capture this only for later calls.
UsblinkApp::UsblinkApp(Shell& shell, GadgetFiles& files, std::string gadget_folder)
    : shell_(shell),
      gadget_folder_(std::move(gadget_folder)),
      video_([](const uint8_t* bytes, size_t length) { return write(STDOUT_FILENO, bytes, length); },
             [this] { ask_ending(Ending::kVideoClosed); }),
      demux_([this](const uint8_t* payload, size_t length) { data_buffer_.append(payload, length); },
             [this](const uint8_t* payload, size_t length) { video_.push(payload, length); }),
      watchdog_([this] { return gadget_.usb_active(); }, [this] { ask_ending(Ending::kWatchdog); }, sleep_ms,
                Watchdog::LastResort{[this] { return asked_status(); }, end_process}),
      gadget_(files, gadget_folder_, demux_, watchdog_),
      heartbeat_([this](const uint8_t* data, size_t length) { return gadget_.write_in(data, length); }),
      data_sender_(kDataFlushMs, [this](uint32_t) { send_data(); }, sleep_ms),
      main_loop_(kMainLoopMs, [this](uint32_t) {
        end_if_asked();
        // The ep0 polling runs here only while no stream flows; with USB inactive, a poll_step
        // result of 0 stops the loop and run_main_loop goes on to shut down.
        if (!gadget_.usb_active() && gadget_.poll_step() == 0) main_loop_.stop();
      }, sleep_ms) {}

void UsblinkApp::mount_gadgetfs() {
  log_err("Mounting gadgetfs\n");
  // The results of these commands are not checked and their output is discarded, so a module
  // already loaded or a folder that already exists does not stop start-up.
  shell_.run("modprobe gadgetfs > /dev/null 2>&1");
  shell_.run("mkdir " + gadget_folder_ + " > /dev/null 2>&1");
  shell_.run("mount -t gadgetfs none " + gadget_folder_ + " > /dev/null 2>&1");
}

int UsblinkApp::init_udp() {
  if (socket_.open(kControllerAddress, kDataPort) != 0) return -1;
  // The second callback wakes the reader thread's blocking receive when the relay is stopped.
  if (command_relay_.start([this] { relay_commands(); }, [this] { socket_.wake_receive(); }) != 0) return -1;
  data_sender_.start();
  return 0;
}

int UsblinkApp::init_gadget() {
  if (video_.start() != 0) {
    log_err("Couldn't allocate memory\n");
  } else if (gadget_.gadget_init(kAccessoryVendor, kAccessoryProduct) == 0) {
    return 0;
  }
  log_err("Gadget init failed\n");
  return -1;
}

void UsblinkApp::install_stop_signal() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // Blocking reads and receives go on; the main loop sees the flag.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

void UsblinkApp::start_timers() {
  watchdog_.start();
  heartbeat_.start();
}

void UsblinkApp::run_main_loop() {
  main_loop_.run();
  // An ending asked during the last tick still ends with its own status instead of 0.
  end_if_asked();
  gadget_.gadget_shutdown();
  log_err("usblink exit\n");
  end_process(0);
}

void UsblinkApp::end_process(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

void UsblinkApp::ask_ending(Ending ending) {
  Ending none = Ending::kNone;
  // Only the first ending asked is kept: if the watchdog fires and the video then closes, the
  // status stays 2.
  ending_.compare_exchange_strong(none, ending);
}

int UsblinkApp::asked_status() const {
  // The signal outranks any stored ending; -1 tells the watchdog's last resort that nothing was
  // asked.
  if (g_stop_signal != 0) return kStatusSignal;
  switch (ending_.load()) {
    case Ending::kWatchdog:
      return kStatusWatchdog;
    case Ending::kReceiveFailed:
    case Ending::kVideoClosed:
      return kStatusRelayFailed;
    case Ending::kNone:
      break;
  }
  return -1;
}

void UsblinkApp::end_if_asked() {
  if (g_stop_signal != 0) {
    gadget_.gadget_shutdown();
    log_err("Stop SIGNAL received\n");
    end_process(kStatusSignal);
  }
  switch (ending_.load()) {
    case Ending::kWatchdog:
      gadget_.gadget_shutdown();
      end_process(kStatusWatchdog);
    // Each case ends the process, so none runs into the next; a failed receive ends without
    // shutting the gadget down.
    case Ending::kReceiveFailed:
      end_process(kStatusRelayFailed);
    case Ending::kVideoClosed:
      gadget_.gadget_shutdown();
      end_process(kStatusRelayFailed);
    case Ending::kNone:
      break;
  }
}

void UsblinkApp::relay_commands() {
  auto buffer = std::make_unique<uint8_t[]>(kCommandBufferSize);
  while (!command_relay_.stopping()) {
    const ssize_t length = socket_.receive_command(buffer.get(), kCommandBufferSize);
    // A stop wakes the blocked receive, so whatever it returned then is ignored.
    if (command_relay_.stopping()) return;
    // An empty datagram from the controller ends the program, as a failed receive does.
    if (length <= 0) {
      ask_ending(Ending::kReceiveFailed);
      return;
    }
    gadget_.write_in(buffer.get(), static_cast<size_t>(length));
  }
}

void UsblinkApp::send_data() {
  // 65507 is the largest UDP payload over IPv4, so one flush never has to be split.
  static_assert(DataBuffer::kSize <= 65507, "one flush is one UDP datagram");
  uint8_t datagram[DataBuffer::kSize];
  // take returns 0 when the buffer is empty, and then nothing is sent.
  if (const size_t length = data_buffer_.take(datagram)) socket_.send_data(datagram, length);
}
