// rcsim: a simulated RC transmitter and receiver for the demo. Plays SBus,
// CRSF (with link statistics) or iBus frames into the sandbox's /dev/ttyAMA0,
// or PWM or PPM edges into rxdecoder's GPIO socket, with the sticks moved by
// keys, by lines on standard input or by a script. With CRSF it shows what
// the radio's screen would: the flight-mode text rxdecoder sends back
// ("rcsim: radio shows \"REC 00:12\"").
//   rcsim [--mode sbus|crsf|ibus|pwm|ppm] [--script "pan -1 for 800; centre for 3000"] [--keep] [--line]
// Keys (in a terminal): arrows pan and tilt, , and . dutch, 1-8 flip channels
// 3-10 between low and high, c centres, q ends. Lines (--line, or without a
// terminal): the commands of a script step, one a line. With --script and
// --line both, lines move the sticks at once while the script runs, and after
// it with --keep (the demo plays its calibration walk-through so, then takes
// the user's commands from a pipe).
#include <getopt.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "tools/rc_link.h"
#include "tools/rc_transmitter.h"
#include "tools/stop_signal.h"

namespace {

constexpr double kKeyStep = 0.25;

struct RcsimOptions {
  RcLinkMode mode = RcLinkMode::kSbus;
  std::optional<std::vector<StickCommand>> script;
  bool keep = false;  // after the script, go on sending the last position
  bool line = false;
};

int usage() {
  std::fputs("usage: rcsim [--mode sbus|crsf|ibus|pwm|ppm] [--script \"steps\"] [--keep] [--line]\n", stderr);
  return 2;
}

// The terminal in single-key mode while rcsim runs.
class KeyMode {
 public:
  KeyMode() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios keys = saved_;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
  }
  ~KeyMode() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }

 private:
  termios saved_{};
  bool active_ = false;
};

// Returns false on 'q'.
bool handle_keys(const std::string& keys, RcTransmitter& transmitter) {
  for (size_t i = 0; i < keys.size(); ++i) {
    const char key = keys[i];
    if (key == '\033' && i + 2 < keys.size() && keys[i + 1] == '[') {
      const char arrow = keys[i + 2];
      i += 2;
      if (arrow == 'C') transmitter.nudge(0, kKeyStep);
      if (arrow == 'D') transmitter.nudge(0, -kKeyStep);
      if (arrow == 'A') transmitter.nudge(1, kKeyStep);
      if (arrow == 'B') transmitter.nudge(1, -kKeyStep);
    } else if (key == ',') {
      transmitter.nudge(2, -kKeyStep);
    } else if (key == '.') {
      transmitter.nudge(2, kKeyStep);
    } else if (key >= '1' && key <= '8') {
      const size_t channel = static_cast<size_t>(key - '1') + 3;
      transmitter.apply({{{channel, transmitter.position(channel) > 0 ? -1.0 : 1.0}}});
    } else if (key == 'c') {
      transmitter.centre();
    } else if (key == 'q') {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  RcsimOptions options;
  static const option kLongOptions[] = {{"mode", required_argument, nullptr, 'm'},
                                        {"script", required_argument, nullptr, 's'},
                                        {"keep", no_argument, nullptr, 'k'},
                                        {"line", no_argument, nullptr, 'l'},
                                        {nullptr, 0, nullptr, 0}};
  for (int option = 0; (option = getopt_long(argc, argv, "", kLongOptions, nullptr)) != -1;) {
    if (option == 'm') {
      const auto mode = rc_link_mode(optarg);
      if (!mode) return usage();
      options.mode = *mode;
    } else if (option == 's') {
      options.script = parse_stick_script(optarg);
      if (!options.script) return usage();
    } else if (option == 'k') {
      options.keep = true;
    } else if (option == 'l') {
      options.line = true;
    } else {
      return usage();
    }
  }

  RcLink link(options.mode);
  if (link.open() != 0) return 1;
  const volatile std::sig_atomic_t& stop = stop_on_signals();
  RcTransmitter transmitter;
  const bool keys = !options.script && !options.line && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  std::optional<KeyMode> key_mode;
  if (keys) key_mode.emplace();
  if (!options.script) std::printf("rcsim: %s\n", keys ? "arrows pan/tilt, , . dutch, 1-8 switches, c centre, q quit"
                                                       : "one command a line: pan -1, tilt 0.5, ch 5 1, centre");
  std::fflush(stdout);

  size_t step = 0;
  uint32_t step_end = now_ms();
  bool input_open = !options.script || options.line;
  std::string pending_line;
  std::string radio_screen;
  while (stop == 0) {
    const uint32_t now = now_ms();
    if (options.script && static_cast<int32_t>(now - step_end) >= 0) {
      if (step == options.script->size()) {
        if (!options.keep) break;
      } else {
        const StickCommand& command = (*options.script)[step++];
        transmitter.apply(command);
        step_end = now + command.hold_ms;
        std::printf("rcsim: %s\n", transmitter.describe().c_str());
        std::fflush(stdout);
      }
    }
    link.send(transmitter);
    if (const auto screen = link.radio_screen(); screen && *screen != radio_screen) {
      radio_screen = *screen;
      std::printf("%srcsim: radio shows \"%s\"\n", keys ? "\r" : "", radio_screen.c_str());
      std::fflush(stdout);
    }

    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, input_open ? 1 : 0, static_cast<int>(link.period_ms())) <= 0) continue;
    char buffer[256];
    const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
      input_open = false;  // end of input: the sticks stay where they are
      continue;
    }
    if (keys) {
      if (!handle_keys(std::string(buffer, static_cast<size_t>(count)), transmitter)) break;
      std::printf("\r%s ", transmitter.describe().c_str());
      std::fflush(stdout);
      continue;
    }
    pending_line.append(buffer, static_cast<size_t>(count));
    for (size_t end; (end = pending_line.find('\n')) != std::string::npos; pending_line.erase(0, end + 1)) {
      const auto command = parse_stick_command(pending_line.substr(0, end));
      if (command) transmitter.apply(*command);
      std::printf("rcsim: %s\n", command ? transmitter.describe().c_str() : "not a command");
      std::fflush(stdout);
    }
  }
  return 0;
}
