// tour: a scripted walk through the box for the demo. It registers with camhub
// as a viewer and takes it step by step through recording, camera settings, a
// gimbal move and a configuration request, printing one line per step with
// what camhub's messages showed. Exits 0 when every step took effect, else 1.
//
// With --camsim-pid it then stops the simulated camera's stream (SIGUSR1 to
// camsim --usb) and waits for the bridge to be back; with --rc-pipe it walks
// the RC receiver through its calibration by writing stick commands to the
// pipe that rcsim reads, checks the saved calibration file and moves the
// gimbal with the pan stick; --rc names the receiver rcsim plays (SBus by
// default), which says where its sticks show.
//
//   tour [--host 127.0.0.1] [--port 4242] [--camsim-pid PID] [--rc-pipe PIPE]
//        [--calibration /boot/rxdecoder.cal] [--rc sbus|crsf|ibus|pwm|ppm]
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "protocol/ports.h"
#include "rxdecoder/rxdecoder_constants.h"
#include "common/clock.h"
#include "wire/client_wire.h"
#include "tools/rc_pipe.h"
#include "tools/stop_signal.h"
#include "tools/tour.h"
#include "tools/viewer_link.h"

namespace {

void print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);  // a step's line is printed in two pieces, the result after a wait
}

bool parse_port(const char* text, uint16_t& port) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || value == 0 || value > 0xFFFF) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

// Hands every message waiting on the link to the tour. False on a receive error.
bool receive_all(ViewerLink& link, Tour& tour) {
  static uint8_t buffer[65536];
  ssize_t length;
  while ((length = link.receive(buffer)) > 0) {
    if (auto frame = decode_client_frame({buffer, static_cast<size_t>(length)})) tour.receive(frame->message, now_ms());
  }
  return length == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  uint16_t port = kClientPort;
  long camsim_pid = 0;
  std::string rc_pipe, calibration_file = kCalibrationPath;
  RcSticks rc_sticks = kSerialSticks;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--host" && i + 1 < argc) {
      host = argv[++i];
    } else if (arg == "--port" && i + 1 < argc && parse_port(argv[i + 1], port)) {
      ++i;
    } else if (arg == "--camsim-pid" && i + 1 < argc && (camsim_pid = std::strtol(argv[i + 1], nullptr, 10)) > 0) {
      ++i;
    } else if (arg == "--rc-pipe" && i + 1 < argc) {
      rc_pipe = argv[++i];
    } else if (arg == "--calibration" && i + 1 < argc) {
      calibration_file = argv[++i];
    } else if (arg == "--rc" && i + 1 < argc && rc_sticks_of(argv[i + 1])) {
      rc_sticks = *rc_sticks_of(argv[++i]);
    } else {
      std::fputs("usage: tour [--host ADDRESS] [--port PORT] [--camsim-pid PID] [--rc-pipe PIPE]\n"
                 "            [--calibration FILE] [--rc sbus|crsf|ibus|pwm|ppm]\n",
                 stderr);
      return 2;
    }
  }

  TourRig rig;
  rig.calibration_file = calibration_file;
  rig.sticks = rc_sticks;
  if (camsim_pid > 0) {
    rig.stop_camera_stream = [camsim_pid] {
      if (::kill(static_cast<pid_t>(camsim_pid), SIGUSR1) != 0) std::perror("tour: kill camsim");
    };
  }
  RcPipe sticks;
  if (!rc_pipe.empty()) {
    if (!sticks.open(rc_pipe)) return 1;
    rig.move_sticks = [&sticks](std::string_view command) {
      std::string outcome;
      sticks.forward("rc " + std::string(command), outcome);
    };
  }

  const volatile std::sig_atomic_t& stop_requested = stop_on_signals();

  ViewerLink link;
  if (link.open(host.c_str(), port) < 0) {
    std::fprintf(stderr, "tour: cannot reach %s:%u\n", host.c_str(), port);
    return 1;
  }
  Tour tour(demo_tour(rig), now_ms(), print);
  while (!stop_requested && !tour.finished()) {
    const uint32_t now = now_ms();
    link.keep_alive(now);
    for (const auto& frame : tour.take_frames()) link.send(frame);

    pollfd ready{link.fd(), POLLIN, 0};
    const uint32_t wait = std::min(link.until_keep_alive(now), tour.until_limit(now));
    if (::poll(&ready, 1, static_cast<int>(std::max<uint32_t>(wait, 1))) < 0 && errno != EINTR) {
      std::perror("tour: poll");
      break;
    }
    if ((ready.revents & POLLIN) && !receive_all(link, tour)) {
      std::perror("tour: recv");
      break;
    }
    tour.tick(now_ms());
  }
  tour.abandon();
  link.goodbye();
  return tour.conclude();
}
