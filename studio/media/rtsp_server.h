// rtsp://<box>:8554/live for players (OBS, VLC, ffmpeg): GStreamer's RTSP
// server with one shared pipeline, fed with the H.264 byte stream as camhub
// forwards it: parsed and payloaded, never re-encoded. h264parse repeats SPS
// and PPS before every key frame, so a player that joins late starts at the
// next one. However many players watch, camhub sees one client (studio).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>

typedef struct _GstRTSPServer GstRTSPServer;
typedef struct _GstElement GstElement;

class RtspServer {
 public:
  RtspServer() = default;
  ~RtspServer();
  RtspServer(const RtspServer&) = delete;
  RtspServer& operator=(const RtspServer&) = delete;

  // Serves mount on address:port from the default main context; -1 when the
  // port cannot be taken.
  int start(const std::string& address, uint16_t port, const std::string& mount);
  // One piece of the H.264 byte stream; dropped while no player watches.
  void push(std::span<const uint8_t> video);
  size_t players() const { return players_.load(); }

  // For GStreamer's callbacks, on the server's threads.
  void media_ready(GstElement* source);
  void media_gone(GstElement* source);
  void player_joined() { ++players_; }
  void player_left() { --players_; }

 private:
  GstRTSPServer* server_ = nullptr;
  unsigned source_id_ = 0;
  std::mutex source_mutex_;
  GstElement* source_ = nullptr;  // the shared pipeline's appsrc, under source_mutex_
  std::atomic<size_t> players_{0};
};
