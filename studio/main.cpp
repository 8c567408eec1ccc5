// studio: the gimbal camera as a PTZ camera for live production. It joins
// camhub as one viewer client and offers:
//   rtsp://<box>:8554/live    the live H.264 for players (OBS, VLC, ffmpeg)
//   UDP 52381                 VISCA over IP for PTZ controllers, with presets
//   RTMP/RTMPS push           the same video to a streaming platform
//   UDP 127.0.0.1:8555        the web viewer's control commands (control_command.h)
//   studio [--camhub 127.0.0.1] [--rtsp-address 0.0.0.0] [--settings /boot/quelvarin-studio.conf]
//          [--boot /boot]
// Everything runs on GLib's main loop in the main thread; GStreamer's own
// threads only touch the RTSP server's appsrc, under its lock.
#include <arpa/inet.h>
#include <glib-unix.h>
#include <gst/gst.h>

#include <cstdio>
#include <string>
#include <utility>
#include <variant>

#include "common/boot_partition.h"
#include "common/clock.h"
#include "common/log.h"
#include "common/shell.h"
#include "studio/camhub_client.h"
#include "studio/control_command.h"
#include "studio/media/live_stream.h"
#include "studio/media/rtsp_server.h"
#include "studio/ptz_control.h"
#include "studio/studio_constants.h"
#include "studio/studio_settings.h"
#include "studio/udp_socket.h"
#include "studio/visca_server.h"

namespace {

// Often enough for the silence stop and the recall's time bounds.
constexpr unsigned kTickMs = 100;
// Size of the stack buffer that each VISCA or control datagram is received into.
constexpr size_t kLargestRequest = 2048;

struct Options {
  std::string camhub = "127.0.0.1";
  std::string rtsp_address = "0.0.0.0";
  std::string settings = kSettingsPath;
  std::string boot = "/boot";
};

// Arguments are read as name and value pairs from argv[1] on, and an unknown name fails at once. A
// name left without its value is never seen by the loop, so the argc parity check catches it:
// "studio --boot" has argc 2 and fails.
bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--camhub") {
      options.camhub = value;
    } else if (name == "--rtsp-address") {
      options.rtsp_address = value;
    } else if (name == "--settings") {
      options.settings = value;
    } else if (name == "--boot") {
      options.boot = value;
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

// Merges the lambdas given to it into one visitor that has all their operator() overloads, so
// std::visit in control picks the lambda for the parsed alternative.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

class Studio {
 public:
  // Members are built in the order they are declared, so settings_ is loaded before ptz_ takes it
  // and shell_ exists before boot_ uses it. The lambdas only capture this, and they reach rtsp_,
  // stream_, ptz_ and visca_socket_ only when they are called after start.
  explicit Studio(const Options& options)
      : options_(options),
        settings_(load_studio_settings(options.settings)),
        boot_(shell_, options.boot),
        camhub_({[this](std::span<const uint8_t> video) {
                   rtsp_.push(video);
                   stream_.push(video);
                 },
                 [this](GimbalAngles angles) { ptz_.on_angles(angles, now_ms()); }}),
        ptz_(camhub_, settings_, [this] { return save(); }),
        visca_(ptz_, [this](const ViscaPeer& to, std::span<const uint8_t> reply) {
          sockaddr_in address{};
          address.sin_family = AF_INET;
          address.sin_addr.s_addr = htonl(to.address);
          address.sin_port = htons(to.port);
          visca_socket_.send_to(address, reply);
        }) {}

  // Each socket and the RTSP server must open before any fd watch is added. The first failure
  // returns -1 with the rest left unopened, and main then exits with 1.
  int start() {
    if (camhub_.open(options_.camhub, kClientPort) != 0) return -1;
    if (visca_socket_.open("0.0.0.0", kViscaPort) != 0) return -1;
    if (control_socket_.open(kControlAddress, kStudioControlPort) != 0) return -1;
    if (rtsp_.start(options_.rtsp_address, kRtspPort, kRtspMount) != 0) return -1;
    g_unix_fd_add(camhub_.fd(), G_IO_IN, on_readable<&Studio::receive_camhub>, this);
    g_unix_fd_add(visca_socket_.fd(), G_IO_IN, on_readable<&Studio::receive_visca>, this);
    g_unix_fd_add(control_socket_.fd(), G_IO_IN, on_readable<&Studio::receive_control>, this);
    g_timeout_add(kTickMs, on_tick, this);
    // One tick at once, so the first hello goes out now rather than after kTickMs.
    tick();
    log_err("studio: rtsp://%s:%u%s, VISCA over IP on UDP %u, control on %s:%u, camhub at %s:%u\n",
            options_.rtsp_address.c_str(), kRtspPort, kRtspMount, kViscaPort, kControlAddress, kStudioControlPort,
            options_.camhub.c_str(), kClientPort);
    return 0;
  }

  // A drive or recall of studio's must not outlive it: camhub would repeat it.
  void stop() {
    stream_.stop();
    // A zero speed is sent only while ptz_ reports a move under way, and it goes before the
    // goodbye.
    if (ptz_.moving()) camhub_.speed(0, 0);
    camhub_.goodbye();
  }

 private:
  // One GLib fd callback per receive member, chosen at compile time. G_SOURCE_CONTINUE keeps the
  // watch for later datagrams.
  template <void (Studio::*receive)()>
  static gboolean on_readable(int, GIOCondition, gpointer data) {
    (static_cast<Studio*>(data)->*receive)();
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_tick(gpointer data) {
    static_cast<Studio*>(data)->tick();
    return G_SOURCE_CONTINUE;
  }

  void tick() {
    const uint32_t now = now_ms();
    camhub_.keep_alive(now);
    ptz_.tick(now);
    stream_.tick(now);
  }

  bool save() {
    if (save_studio_settings(boot_, options_.settings, settings_)) return true;
    log_err("studio: cannot write %s\n", options_.settings.c_str());
    return false;
  }

  void receive_camhub() { camhub_.receive_all(); }

  void receive_visca() {
    uint8_t buffer[kLargestRequest];
    sockaddr_in from{};
    // Reads until receive has nothing more, so one wakeup handles every waiting datagram. The
    // VISCA server gets the sender's address and port in host byte order.
    while (const auto length = visca_socket_.receive(buffer, from)) {
      visca_.on_datagram({buffer, *length}, {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)}, now_ms());
    }
  }

  void receive_control() {
    uint8_t buffer[kLargestRequest];
    sockaddr_in from{};
    while (const auto length = control_socket_.receive(buffer, from)) {
      // Every control datagram gets exactly one answer, sent to the address it came from.
      const std::string answer = control({reinterpret_cast<const char*>(buffer), *length});
      control_socket_.send_to(from, {reinterpret_cast<const uint8_t*>(answer.data()), answer.size()});
    }
  }

  std::string control(std::string_view text) {
    // Taken once, so every branch below sees the same time.
    const uint32_t now = now_ms();
    return std::visit(
        Overloaded{
            [&](const StatusRequest&) { return status(); },
            [&](const PresetCommand& preset) {
              bool done = false;
              switch (preset.action) {
                case PresetCommand::Action::kSet: done = ptz_.set_preset(preset.number); break;
                case PresetCommand::Action::kRecall: done = ptz_.recall_preset(preset.number, now, {}); break;
                case PresetCommand::Action::kReset: done = ptz_.reset_preset(preset.number); break;
              }
              // Every preset action that fails gives this one message, whatever the cause.
              return done ? status() : error_json("no gimbal angles yet, preset not set, or the file cannot be written");
            },
            [&](const StreamUrlCommand& command) {
              // The new URL is saved before it is used. If the file cannot be written, the old URL
              // is put back so memory and file agree. A stream that is not off is then restarted
              // with the new URL, while an off stream stays off until "stream start".
              const std::string previous = std::exchange(settings_.stream_url, command.url);
              if (!save()) {
                settings_.stream_url = previous;
                return error_json("the settings file cannot be written");
              }
              if (stream_.status().state() != StreamSupervisor::State::kOff) stream_.start(settings_.stream_url, now);
              return status();
            },
            [&](const StreamStartCommand&) {
              // Starts with whatever URL is set; LiveStream itself reports an empty or non-RTMP
              // URL as failed.
              stream_.start(settings_.stream_url, now);
              return status();
            },
            [&](const StreamStopCommand&) {
              stream_.stop();
              return status();
            },
            [&](const ControlRefusal& refusal) { return error_json(refusal.reason); },
        },
        parse_control_command(text));
  }

  std::string status() const {
    // The target is masked before it leaves studio, and presets are listed as the numbers whose
    // slot holds a value, in ascending order.
    StudioStatus status{rtsp_.players(), stream_.status().state_name(), stream_.status().reason(),
                        masked_stream_url(settings_.stream_url), {}, ptz_.recall_state(), ptz_.angles()};
    for (size_t number = 0; number < kPresetCount; ++number) {
      if (settings_.presets[number]) status.presets.push_back(number);
    }
    return status_json(status);
  }

  // Declaration order is the construction order the constructor relies on. Destruction runs in
  // reverse, so visca_ goes before ptz_ and ptz_ before camhub_.
  const Options options_;
  StudioSettings settings_;
  SystemShell shell_;
  BootPartition boot_;
  RtspServer rtsp_;
  LiveStream stream_;
  CamhubClient camhub_;
  PtzControl ptz_;
  UdpSocket visca_socket_;
  UdpSocket control_socket_;
  ViscaServer visca_;
};

// Quits the loop and removes this signal source. main then runs stop while studio and the loop
// still exist.
gboolean on_signal(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  // gst_init comes first and takes its own GStreamer options out of argv before parse_options sees
  // it.
  gst_init(&argc, &argv);
  Options options;
  if (!parse_options(argc, argv, options)) {
    std::fputs("usage: studio [--camhub 127.0.0.1] [--rtsp-address 0.0.0.0] [--settings FILE] [--boot /boot]\n",
               stderr);
    return 2;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  Studio studio(options);
  if (studio.start() != 0) return 1;
  // Signals are caught only once start has succeeded; before that they end the process by default.
  g_unix_signal_add(SIGINT, on_signal, loop);
  g_unix_signal_add(SIGTERM, on_signal, loop);
  g_main_loop_run(loop);
  studio.stop();
  g_main_loop_unref(loop);
  return 0;
}
