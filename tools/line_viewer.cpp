/*
 * Runs a text-only viewer: command lines from the options and standard input go to the RC pipe or
 * become queued JSON commands, due commands are sent, and each frame the link receives is printed
 * as one line. A single poll waits on the link and standard input with the shortest of the
 * keep-alive interval, the next due command and the remaining run time. The loop ends on stop, the
 * time or message limit, or a poll or receive error, then says goodbye.
 */
#include "tools/line_viewer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "common/clock.h"
#include "wire/client_wire.h"
#include "tools/command_queue.h"
#include "tools/command_text.h"
#include "tools/rc_pipe.h"

namespace {

// The RC pipe sees each line first; lines it handles print its outcome and are not queued, and
// lines that command_json turns into an empty string are dropped.
void queue_command(CommandQueue& queue, RcPipe& rc, std::string_view line) {
  std::string outcome;
  if (rc.forward(line, outcome)) {
    std::fprintf(stderr, "> %s\n", outcome.c_str());
    return;
  }
  std::string json = command_json(line);
  if (!json.empty()) queue.push(std::move(json));
}

void send_due_commands(ViewerLink& link, CommandQueue& queue, uint32_t now) {
  while (auto json = queue.take_due(now)) {
    link.send(make_json_command(*json));
    std::fprintf(stderr, "> %s\n", json->c_str());
  }
}

// Splits what standard input delivered into whole lines and queues each.
class InputLines {
 public:
  // Returns false once standard input is at its end.
  bool read_and_queue(CommandQueue& queue, RcPipe& rc) {
    char chunk[1024];
    const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
    // EINTR and EAGAIN keep input open; any other error is treated like its end.
    if (count < 0) return errno == EINTR || errno == EAGAIN;
    if (count == 0) {
      // An unterminated last line is still queued at the end of input.
      if (!pending_.empty()) queue_command(queue, rc, pending_);
      pending_.clear();
      return false;
    }
    pending_.append(chunk, static_cast<size_t>(count));
    size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
      // E.g. "a\nb" queues "a" and keeps "b" until its newline or the end.
      queue_command(queue, rc, std::string_view(pending_).substr(0, end));
      pending_.erase(0, end + 1);
    }
    return true;
  }

 private:
  std::string pending_;
};

}  // namespace

int run_line_viewer(ViewerLink& link, const ViewerOptions& options, const volatile std::sig_atomic_t& stop) {
  // Line buffering, so each printed message reaches a pipe at once.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const uint32_t start = now_ms();
  link.keep_alive(start);
  RcPipe rc;
  if (!options.rc_pipe.empty()) rc.open(options.rc_pipe);
  CommandQueue commands;
  for (const auto& command : options.commands) queue_command(commands, rc, command);

  InputLines input;
  bool input_open = true;
  uint32_t received = 0;
  static uint8_t buffer[65536];
  while (!stop) {
    const uint32_t now = now_ms();
    link.keep_alive(now);
    send_due_commands(link, commands, now);
    uint32_t wait = std::min(link.until_keep_alive(now), commands.until_due(now));
    if (options.max_seconds != 0) {
      // Seconds to milliseconds, e.g. 5 gives 5000; the wait then shrinks to the time left.
      const uint32_t limit = options.max_seconds * 1000;
      if (now - start >= limit) break;
      wait = std::min(wait, limit - (now - start));
    }

    pollfd fds[2] = {{link.fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    // Standard input leaves the poll set once it is closed; the timeout is never 0.
    const int ready = ::poll(fds, input_open ? 2 : 1, static_cast<int>(std::max<uint32_t>(wait, 1)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::perror("poll");
      break;
    }
    if (input_open && (fds[1].revents & (POLLIN | POLLHUP))) input_open = input.read_and_queue(commands, rc);
    if (!(fds[0].revents & POLLIN)) continue;

    ssize_t length;
    bool limit_reached = false;
    // All datagrams waiting are drained; undecodable ones are skipped and count toward neither the
    // message limit nor camhub's answer.
    while ((length = link.receive(buffer)) > 0) {
      const auto frame = decode_client_frame({buffer, static_cast<size_t>(length)});
      if (!frame) continue;
      commands.camhub_answered();
      if (options.show_sequence) std::printf("#%u ", frame->sequence);
      std::printf("%s\n", describe_message(frame->message).c_str());
      if (options.max_messages != 0 && ++received >= options.max_messages) {
        limit_reached = true;
        break;
      }
    }
    if (limit_reached) break;
    if (length < 0) {
      std::perror("recv");
      break;
    }
  }
  link.goodbye();
  return 0;
}
