// camsim: plays the camera towards camhub, so that the controller can run
// without the camera. Two ways:
//
// --udp (the default) plays the camera and the USB bridge together: from one
// unbound UDP socket it sends the camera's report packets to camhub's data
// port, as the bridge does, and takes camhub's command packets on the same
// socket, checks them, logs each one and applies it to a simulated camera. It
// also feeds camhub's video port with a synthetic stream: numbered datagrams
// of filler bytes, not a picture; or, with --clip, the pictures of an H.264
// clip (Annex B) in a loop, each cut into datagrams, as a real camera's
// stream arrives.
//
// --usb plays the camera as the USB host of the box, for the real bridge
// (usblink): it mounts an emulated gadgetfs on /dev/gadget (only inside the
// test sandbox, whose /dev is its own), enumerates the device that usblink
// presents there and streams reports and video on its OUT endpoint; the
// commands usblink writes to the IN endpoint reach the simulated camera.
// --stream-seconds ends each device's stream after S seconds, and SIGUSR1
// ends the stream of the device being served, as a camera that stops
// streaming; the next device (usblink started again) streams anew.
// --heartbeats logs every heartbeat the device writes, with its time.
// --enumerate-after enumerates each device MS milliseconds after its
// descriptors are written, as a camera slow to start. --clip sends the
// pictures of an H.264 file as the video, in both modes.
//
//   camsim [--udp] [--data-port 5000] [--video-port 5001] [--no-video] [--clip FILE] [--seconds S]
//   camsim --usb [--no-video] [--clip FILE] [--seconds S] [--stream-seconds S] [--heartbeats]
//                [--enumerate-after MS]
#include <sys/stat.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/ports.h"
#include "common/clock.h"
#include "common/little_endian.h"
#include "common/log.h"
#include "tools/gadgetfs_emulator.h"
#include "tools/simulated_camera.h"
#include "tools/stop_signal.h"
#include "tools/usb_camera_host.h"
#include "tools/video_clip.h"

namespace {

constexpr uint32_t kVideoPeriodMs = 33;  // about 30 datagrams a second
constexpr size_t kVideoDatagramSize = 1316;
constexpr uint32_t kTickMs = 10;

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

void send_datagram(int socket, const sockaddr_in& to, const std::vector<uint8_t>& bytes) {
  ::sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// The bridge forwards whatever the camera's data packets held, so a datagram
// may carry one report or several back to back. Every third batch of reports
// is held back and leaves together with the next one.
class ReportSender {
 public:
  ReportSender(int socket, sockaddr_in to) : socket_(socket), to_(to) {}

  void send(const std::vector<std::vector<uint8_t>>& reports) {
    if (reports.empty()) return;
    for (const auto& report : reports) pending_.insert(pending_.end(), report.begin(), report.end());
    if (++batches_ % 3 == 0) return;
    send_datagram(socket_, to_, pending_);
    pending_.clear();
  }

 private:
  int socket_;
  sockaddr_in to_;
  std::vector<uint8_t> pending_;
  unsigned batches_ = 0;
};

std::vector<uint8_t> video_datagram(uint32_t number) {
  std::vector<uint8_t> datagram(kVideoDatagramSize);
  const char tag[] = "QPSIMVID";
  std::copy(tag, tag + 8, datagram.begin());
  put_le32(datagram.data() + 8, number);
  for (size_t i = 12; i < datagram.size(); ++i) datagram[i] = static_cast<uint8_t>(number + i);
  return datagram;
}

bool parse_number(const char* text, unsigned long limit, unsigned long& value) {
  char* end = nullptr;
  value = std::strtoul(text, &end, 10);
  return end != text && *end == '\0' && value <= limit;
}

constexpr const char* kGadgetMountPoint = "/dev/gadget";

volatile std::sig_atomic_t stream_stops = 0;

void count_stream_stop(int) { stream_stops = stream_stops + 1; }

// SA_RESTART: the file system's threads must not see their reads interrupted.
void stop_stream_on_sigusr1() {
  struct sigaction action {};
  action.sa_handler = count_stream_stop;
  action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &action, nullptr);
}

struct CamsimOptions {
  bool usb = false;
  unsigned long data_port = kDataPort, video_port = kVideoPort, seconds = 0, stream_seconds = 0, enumerate_after_ms = 0;
  bool video = true;
  std::string clip;  // H.264 Annex B file; empty: the synthetic stream
  bool heartbeats = false;
};

// One picture of the clip as the datagrams that carry it, or one synthetic datagram.
void send_video(int socket, const sockaddr_in& to, const VideoClip& clip, uint32_t number) {
  if (clip.empty()) return send_datagram(socket, to, video_datagram(number));
  const std::vector<uint8_t>& unit = clip.unit(number);
  for (size_t offset = 0; offset < unit.size(); offset += kVideoDatagramSize) {
    const size_t length = std::min(kVideoDatagramSize, unit.size() - offset);
    ::sendto(socket, unit.data() + offset, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
}

int run_udp(const CamsimOptions& options, const VideoClip& clip, const volatile std::sig_atomic_t& stop_requested) {
  const int data_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int video_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (data_socket < 0 || video_socket < 0) {
    std::perror("camsim: socket");
    return 1;
  }
  const sockaddr_in data_to = loopback(static_cast<uint16_t>(options.data_port));
  const sockaddr_in video_to = loopback(static_cast<uint16_t>(options.video_port));
  std::fprintf(stderr, "camsim: camera reports to 127.0.0.1:%lu", options.data_port);
  if (options.video)
    std::fprintf(stderr, ", %s video to 127.0.0.1:%lu", clip.empty() ? "synthetic" : "H.264", options.video_port);
  std::fputc('\n', stderr);

  const uint32_t start = now_ms();
  SimulatedCamera camera(start);
  ReportSender reports(data_socket, data_to);
  uint32_t next_video = start;
  uint32_t video_number = 0;
  while (!stop_requested && (options.seconds == 0 || now_ms() - start < options.seconds * 1000)) {
    const uint32_t now = now_ms();
    reports.send(camera.next_reports(now));
    if (options.video && static_cast<int32_t>(now - next_video) >= 0) {
      send_video(video_socket, video_to, clip, video_number++);
      // Keep the pace, but after a stall start again from now rather than burst.
      next_video = now - next_video > 1000 ? now + kVideoPeriodMs : next_video + kVideoPeriodMs;
    }

    pollfd ready{data_socket, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(kTickMs)) <= 0) continue;
    uint8_t datagram[2048];
    ssize_t length;
    while ((length = ::recv(data_socket, datagram, sizeof datagram, MSG_DONTWAIT)) >= 0) {
      const std::string line = camera.handle_command({datagram, static_cast<size_t>(length)}, now_ms());
      if (!line.empty()) std::printf("camera: %s\n", line.c_str());
    }
  }
  ::close(data_socket);
  ::close(video_socket);
  return 0;
}

int run_usb(const CamsimOptions& options, const VideoClip& clip, const volatile std::sig_atomic_t& stop_requested) {
  // The mount would cover the machine's /dev/gadget (a real gadgetfs).
  const char* sandbox = std::getenv("QP_SANDBOX");
  if (sandbox == nullptr || std::strcmp(sandbox, "1") != 0) {
    log_err("camsim: --usb runs only in the sandbox\n");
    return 125;
  }
  if (::mkdir(kGadgetMountPoint, 0755) != 0 && errno != EEXIST) {
    log_errno("camsim: mkdir /dev/gadget");
    return 1;
  }
  GadgetfsEmulator gadget;
  if (!gadget.mount(kGadgetMountPoint)) return 1;
  log_err("camsim: emulated gadgetfs on %s (controller %s), camera as USB host\n", kGadgetMountPoint,
          kEmulatedController);
  stop_stream_on_sigusr1();
  UsbCameraHost host(gadget, {options.video, static_cast<uint32_t>(options.stream_seconds),
                              static_cast<uint32_t>(options.seconds), clip.empty() ? nullptr : &clip,
                              options.heartbeats, &stream_stops, static_cast<uint32_t>(options.enumerate_after_ms)});
  host.run(stop_requested);
  gadget.unmount();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CamsimOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--no-video") {
      options.video = false;
    } else if (arg == "--heartbeats") {
      options.heartbeats = true;
    } else if (arg == "--usb" || arg == "--udp") {
      options.usb = arg == "--usb";
    } else if (arg == "--data-port" && has_value && parse_number(argv[i + 1], 0xFFFF, options.data_port)) {
      ++i;
    } else if (arg == "--video-port" && has_value && parse_number(argv[i + 1], 0xFFFF, options.video_port)) {
      ++i;
    } else if (arg == "--clip" && has_value) {
      options.clip = argv[++i];
    } else if (arg == "--seconds" && has_value && parse_number(argv[i + 1], 1000000, options.seconds)) {
      ++i;
    } else if (arg == "--stream-seconds" && has_value && parse_number(argv[i + 1], 1000000, options.stream_seconds)) {
      ++i;
    } else if (arg == "--enumerate-after" && has_value &&
               parse_number(argv[i + 1], 60000, options.enumerate_after_ms)) {
      ++i;
    } else {
      std::fputs(
          "usage: camsim [--udp] [--data-port PORT] [--video-port PORT] [--no-video] [--clip FILE] [--seconds S]\n"
          "       camsim --usb [--no-video] [--clip FILE] [--seconds S] [--stream-seconds S] [--heartbeats]\n"
          "                    [--enumerate-after MS]\n",
          stderr);
      return 2;
    }
  }

  VideoClip clip;
  if (!options.clip.empty() && !clip.load(options.clip)) {
    std::fprintf(stderr, "camsim: no H.264 pictures in %s\n", options.clip.c_str());
    return 1;
  }
  const volatile std::sig_atomic_t& stop_requested = stop_on_signals();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return options.usb ? run_usb(options, clip, stop_requested) : run_udp(options, clip, stop_requested);
}
