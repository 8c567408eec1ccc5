#include "tools/dashboard.h"

#include <curses.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/clock.h"
#include "wire/client_wire.h"
#include "tools/command_queue.h"
#include "tools/command_text.h"
#include "tools/dashboard_view.h"
#include "tools/rc_pipe.h"
#include "tools/status_block_view.h"
#include "tools/status_report.h"

namespace {

constexpr int kRefreshMs = 50;
// Terminals report a held key as repeated presses and never its release; a
// direction counts as released when no repeat came for this long.
constexpr uint32_t kKeyHoldMs = 400;
constexpr int16_t kArrowSpeed = 2000;  // half speed: viewers send 4000 for full speed
constexpr uint8_t kSpeedMode = 1;

// The gimbal speed the arrow keys ask for, sent on every change.
class ArrowSteering {
 public:
  // Returns true when the key moves the gimbal.
  bool key(int key, uint32_t now) {
    int16_t pan = 0, tilt = 0, dutch = 0;
    switch (key) {
      case KEY_LEFT: pan = -kArrowSpeed; break;
      case KEY_RIGHT: pan = kArrowSpeed; break;
      case KEY_UP: tilt = kArrowSpeed; break;
      case KEY_DOWN: tilt = -kArrowSpeed; break;
      case KEY_PPAGE: dutch = -kArrowSpeed; break;
      case KEY_NPAGE: dutch = kArrowSpeed; break;
      default: return false;
    }
    wanted_ = {pan, tilt, dutch};
    pressed_ms_ = now;
    return true;
  }
  void stop() { wanted_ = {}; }

  void update(ViewerLink& link, DashboardView& view, uint32_t now) {
    if (wanted_ != Speed{} && now - pressed_ms_ > kKeyHoldMs) wanted_ = {};
    if (wanted_ == sent_) return;
    link.send(make_gimbal_speed(kSpeedMode, wanted_.pan, wanted_.tilt, wanted_.dutch));
    view.note("sent gimbal speed pan " + std::to_string(wanted_.pan) + " tilt " + std::to_string(wanted_.tilt) +
              " dutch " + std::to_string(wanted_.dutch));
    sent_ = wanted_;
  }

 private:
  struct Speed {
    int16_t pan = 0, tilt = 0, dutch = 0;
    bool operator==(const Speed&) const = default;
  };
  Speed wanted_, sent_;
  uint32_t pressed_ms_ = 0;
};

void queue_command(CommandQueue& queue, RcPipe& rc, DashboardView& view, const std::string& line) {
  std::string outcome;
  if (rc.forward(line, outcome)) {
    view.note(outcome);
    return;
  }
  std::string json = command_json(line);
  if (!json.empty()) queue.push(std::move(json));
}

// The RC status line and the receiver's link report are only in the status
// block (the on-screen display shows them); in the demo the viewer runs beside camhub and reads it there. The block
// may not exist yet when the viewer starts.
class RcStatusLine {
 public:
  explicit RcStatusLine(bool wanted) : wanted_(wanted) {}
  void update(DashboardView& view) {
    if (!wanted_) return;
    std::string why;
    if (block_ == nullptr) block_ = map_status_block_read_only(kStatusBlockName, why);
    if (block_ == nullptr) return;
    char text[sizeof block_->rc_status + 1] = {};
    std::memcpy(text, block_->rc_status, sizeof block_->rc_status);
    view.rc_status_line(text);
    view.rc_link(rc_link_text(*block_, now_ms()));
  }

 private:
  bool wanted_;
  const StatusBlock* block_ = nullptr;
};

// Typing on the command line; q and space act only while it is empty.
// Returns true when the key asks to quit.
bool edit_command_line(int key, std::string& command_line, CommandQueue& commands, RcPipe& rc, DashboardView& view,
                       ArrowSteering& arrows) {
  if (key == '\n' || key == KEY_ENTER) {
    queue_command(commands, rc, view, command_line);
    command_line.clear();
  } else if (key == KEY_BACKSPACE || key == 127 || key == '\b') {
    if (!command_line.empty()) command_line.pop_back();
  } else if (key == ' ' && command_line.empty()) {
    arrows.stop();
  } else if (key == 'q' && command_line.empty()) {
    return true;
  } else if (key >= 0x20 && key < 0x7F) {
    command_line += static_cast<char>(key);
  }
  return false;
}

void draw(const DashboardView& view, const std::string& command_line, uint32_t now, bool rc_sticks) {
  erase();
  int row = 0;
  for (const auto& line : view.lines(now)) {
    if (row >= LINES - 3) break;
    mvaddnstr(row++, 0, line.c_str(), COLS);
  }
  mvaddnstr(LINES - 2, 0,
            rc_sticks ? "arrows/PgUp/PgDn: gimbal   space: stop   Enter: send command   rc pan -1 / rc centre: sticks   q: quit"
                      : "arrows/PgUp/PgDn: gimbal   space: stop   Enter: send command   q: quit",
            COLS);
  mvaddnstr(LINES - 1, 0, ("> " + command_line).c_str(), COLS);
  refresh();
}

}  // namespace

int run_dashboard(ViewerLink& link, const ViewerOptions& options, const volatile std::sig_atomic_t& stop) {
  initscr();
  cbreak();  // Ctrl-C still raises SIGINT, which ends the loop through `stop`
  noecho();
  keypad(stdscr, TRUE);
  timeout(kRefreshMs);

  DashboardView view;
  ArrowSteering arrows;
  std::string command_line;
  static uint8_t buffer[65536];
  const uint32_t start = now_ms();
  link.keep_alive(start);
  RcPipe rc;
  if (!options.rc_pipe.empty() && !rc.open(options.rc_pipe)) view.note("no RC simulator: cannot open " + options.rc_pipe);
  RcStatusLine rc_status(options.status_block);
  CommandQueue commands;
  for (const auto& command : options.commands) queue_command(commands, rc, view, command);

  bool quit = false;
  while (!stop && !quit) {
    const uint32_t now = now_ms();
    if (options.max_seconds != 0 && now - start >= options.max_seconds * 1000) break;
    link.keep_alive(now);
    while (auto json = commands.take_due(now)) {
      link.send(make_json_command(*json));
      view.note("sent " + *json);
    }
    ssize_t length;
    while ((length = link.receive(buffer)) > 0) {
      if (const auto frame = decode_client_frame({buffer, static_cast<size_t>(length)})) {
        commands.camhub_answered();
        view.apply(*frame, now);
      }
    }
    rc_status.update(view);
    draw(view, command_line, now, !options.rc_pipe.empty());

    const int key = getch();
    if (key != ERR && !arrows.key(key, now)) quit = edit_command_line(key, command_line, commands, rc, view, arrows);
    arrows.update(link, view, now_ms());
  }
  endwin();
  link.goodbye();
  return 0;
}
