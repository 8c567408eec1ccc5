/*
 * Feeds simulated edges to the pins' handlers: initialise() binds a Unix datagram socket and
 * starts a reader thread, receive_edges() waits on the socket and an eventfd, and deliver() parses
 * each datagram's lines into handler calls under the handlers' lock. terminate() stops the reader
 * before closing the descriptors it polls, then removes the socket file.
 */
#include "rxdecoder/gpio/simulated_gpio.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <ctime>
#include <utility>

#include "common/log.h"

namespace {

// Big enough for a few hundred edges; a longer datagram is cut at this size.
constexpr size_t kDatagramSize = 8192;

// Skips spaces and tabs, reads one unsigned decimal and moves text past it; a sign, a non-digit or
// a value above 2^32-1 fails.
bool parse_number(std::string_view& text, uint32_t& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return true;
}

// Creates only the last folder of the path and ignores mkdir's result, so a missing grandparent
// shows up as a failed bind.
void make_parent_folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  mkdir(path.substr(0, slash).c_str(), 0755);
}

}  // namespace

uint32_t monotonic_tick() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The microseconds wrap modulo 2^32, about every 71.6 minutes.
  const uint64_t micros = static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
  return static_cast<uint32_t>(micros);
}

SimulatedGpio::SimulatedGpio(std::string socket_path) : socket_path_(std::move(socket_path)) {}

SimulatedGpio::~SimulatedGpio() { terminate(); }

// pigpio's own command socket; the simulation has none.
void SimulatedGpio::configure_socket_port(unsigned) {}

int SimulatedGpio::initialise() {
  if (socket_fd_ >= 0) return 0;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must hold the path and its NUL, so a path of sizeof sun_path characters or more is
  // refused.
  if (socket_path_.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, socket_path_.c_str(), socket_path_.size() + 1);
  make_parent_folder(socket_path_);
  // bind refuses a path where a file already exists, so a socket file left by an earlier run is
  // removed first.
  unlink(socket_path_.c_str());
  socket_fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  wake_fd_ = eventfd(0, EFD_CLOEXEC);
  if (socket_fd_ < 0 || wake_fd_ < 0 ||
      bind(socket_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    log_errno(socket_path_.c_str());
    terminate();
    return -1;
  }
  if (reader_.start([this] { receive_edges(); }, [this] { wake_reader(); }) != 0) {
    terminate();
    return -1;
  }
  return 0;
}

void SimulatedGpio::terminate() {
  reader_.stop();
  if (socket_fd_ >= 0) {
    close(socket_fd_);
    unlink(socket_path_.c_str());
  }
  if (wake_fd_ >= 0) close(wake_fd_);
  socket_fd_ = -1;
  wake_fd_ = -1;
}

void SimulatedGpio::release_at_fatal_signal() {
  if (socket_fd_ >= 0) unlink(socket_path_.c_str());
}

uint32_t SimulatedGpio::tick() { return monotonic_tick(); }

int SimulatedGpio::set_input_pull_down(unsigned pin) { return pin < kPins ? 0 : -1; }

int SimulatedGpio::set_edge_alert(unsigned pin, EdgeHandler handler) {
  if (pin >= kPins) return -1;
  std::lock_guard<std::mutex> lock(handlers_mutex_);
  handlers_[pin] = std::move(handler);
  return 0;
}

void SimulatedGpio::deliver(std::string_view datagram) {
  std::lock_guard<std::mutex> lock(handlers_mutex_);
  while (!datagram.empty()) {
    const size_t end = datagram.find('\n');
    std::string_view line = datagram.substr(0, end);
    datagram.remove_prefix(end == std::string_view::npos ? datagram.size() : end + 1);
    uint32_t pin = 0;
    uint32_t level = 0;
    uint32_t tick = 0;
    // A line with fewer than three numbers, an empty one included, is skipped, and text after the
    // third number is ignored; "17 1 1000" calls pin 17's handler with level 1 and tick 1000.
    if (!parse_number(line, pin) || !parse_number(line, level) || !parse_number(line, tick)) continue;
    if (pin < kPins && handlers_[pin]) handlers_[pin](pin, level, tick);
  }
}

void SimulatedGpio::wake_reader() {
  const uint64_t one = 1;
  if (write(wake_fd_, &one, sizeof one) != sizeof one) log_errno("gpio wake");
}

void SimulatedGpio::receive_edges() {
  char buffer[kDatagramSize];
  pollfd waits[2] = {{socket_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  while (!reader_.stopping()) {
    if (poll(waits, 2, -1) < 0) continue;
    // A wake from stop() ends the loop even with datagrams waiting; a failed poll, such as one cut
    // by a signal, just polls again.
    if (waits[1].revents != 0) return;
    const ssize_t length = recv(socket_fd_, buffer, sizeof buffer, 0);
    if (length > 0) deliver(std::string_view(buffer, static_cast<size_t>(length)));
  }
}
