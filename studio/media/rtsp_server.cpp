/*
 * Serves the H.264 byte stream to RTSP players through one shared GStreamer media whose appsrc is
 * fed by push. The factory's media-configure callback hands each new media's appsrc to
 * media_ready, which keeps a reference under source_mutex_. The media's unprepared callback passes
 * the same element to media_gone, which drops it only while it is still the one held. Client
 * connect and close signals keep the player count. push runs on the caller's thread and the
 * callbacks on the server's, so the mutex guards only the pointer itself.
 */
#include "studio/media/rtsp_server.h"

#include <gst/app/gstappsrc.h>
#include <gst/rtsp-server/rtsp-server.h>

#include "common/log.h"

namespace {

// do-timestamp: the pieces carry no times of their own, so each is stamped
// as it arrives. leaky-type 1 drops new pieces rather than queue without
// bound when the pipeline stalls.
constexpr const char* kLaunch =
    "( appsrc name=video is-live=true do-timestamp=true format=time leaky-type=1 max-bytes=4000000 "
    "caps=video/x-h264,stream-format=byte-stream "
    "! h264parse config-interval=-1 ! rtph264pay name=pay0 pt=96 )";

void on_media_unprepared(GstRTSPMedia* media, gpointer user) {
  GstElement* bin = gst_rtsp_media_get_element(media);
  GstElement* source = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "video");
  // gst_bin_get_by_name_recurse_up returns a new reference or null; with null, media_gone leaves
  // any held appsrc alone.
  static_cast<RtspServer*>(user)->media_gone(source);
  if (source != nullptr) gst_object_unref(source);
  gst_object_unref(bin);
}

void on_media_configure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer user) {
  GstElement* bin = gst_rtsp_media_get_element(media);
  GstElement* source = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "video");
  if (source != nullptr) {
    static_cast<RtspServer*>(user)->media_ready(source);
    gst_object_unref(source);
  }
  gst_object_unref(bin);
  // The unprepared handler is connected on each media as it is configured, so each media reports
  // its own appsrc when it goes.
  g_signal_connect(media, "unprepared", G_CALLBACK(on_media_unprepared), user);
}

void on_client_closed(GstRTSPClient*, gpointer user) { static_cast<RtspServer*>(user)->player_left(); }

void on_client_connected(GstRTSPServer*, GstRTSPClient* client, gpointer user) {
  static_cast<RtspServer*>(user)->player_joined();
  // Each client's closed signal decrements the count that player_joined just incremented.
  g_signal_connect(client, "closed", G_CALLBACK(on_client_closed), user);
}

}  // namespace

RtspServer::~RtspServer() {
  // The listening source is removed from the main context before the server is released, so the
  // context stops dispatching to a server this object no longer holds.
  if (source_id_ != 0) g_source_remove(source_id_);
  if (server_ != nullptr) g_object_unref(server_);
  std::lock_guard lock(source_mutex_);
  if (source_ != nullptr) gst_object_unref(source_);
}

int RtspServer::start(const std::string& address, uint16_t port, const std::string& mount) {
  server_ = gst_rtsp_server_new();
  gst_rtsp_server_set_address(server_, address.c_str());
  gst_rtsp_server_set_service(server_, std::to_string(port).c_str());
  GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
  gst_rtsp_media_factory_set_launch(factory, kLaunch);
  // Shared: every player gets the same media and so the single appsrc that push feeds.
  gst_rtsp_media_factory_set_shared(factory, TRUE);
  g_signal_connect(factory, "media-configure", G_CALLBACK(on_media_configure), this);
  GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server_);
  // The mount points take over the factory's reference, so the factory is not unreffed here.
  gst_rtsp_mount_points_add_factory(mounts, mount.c_str(), factory);
  g_object_unref(mounts);
  g_signal_connect(server_, "client-connected", G_CALLBACK(on_client_connected), this);
  // With a null context the server attaches to the default main context; an id of 0 means it could
  // not, and start reports failure.
  source_id_ = gst_rtsp_server_attach(server_, nullptr);
  if (source_id_ == 0) {
    log_err("studio: RTSP server cannot listen on %s:%u\n", address.c_str(), port);
    return -1;
  }
  return 0;
}

void RtspServer::push(std::span<const uint8_t> video) {
  GstElement* source = nullptr;
  {
    std::lock_guard lock(source_mutex_);
    if (source_ == nullptr) return;
    // The reference taken under the lock keeps the appsrc alive if media_gone releases source_
    // while the push, done outside the lock, is under way.
    source = GST_ELEMENT(gst_object_ref(source_));
  }
  // The bytes are copied into a new buffer, and the appsrc takes ownership of that buffer.
  gst_app_src_push_buffer(GST_APP_SRC(source), gst_buffer_new_memdup(video.data(), video.size()));
  gst_object_unref(source);
}

void RtspServer::media_ready(GstElement* source) {
  std::lock_guard lock(source_mutex_);
  // A newly configured media replaces any appsrc still held, releasing the old reference.
  if (source_ != nullptr) gst_object_unref(source_);
  source_ = GST_ELEMENT(gst_object_ref(source));
}

void RtspServer::media_gone(GstElement* source) {
  std::lock_guard lock(source_mutex_);
  // An unprepared signal from an older media whose appsrc was already replaced leaves the current
  // one held.
  if (source_ == nullptr || source_ != source) return;
  gst_object_unref(source_);
  source_ = nullptr;
}
