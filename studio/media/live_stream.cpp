/*
 * Pushes the live H.264 to an RTMP or RTMPS URL through a GStreamer pipeline that is built anew
 * for each attempt, while a supervisor decides when to try. start and stop tear down whatever runs
 * and tell the supervisor. tick turns a recorded bus error into a supervisor error, builds a
 * pipeline when an attempt is due, reports live once the sink's byte count is past kLiveBytes and
 * still rising, and gives up on an attempt not live within kConnectLimitMs. Bus messages only
 * record text, so teardown happens in tick and never inside the bus callback.
 */
#include "studio/media/live_stream.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <utility>

#include "common/clock.h"
#include "common/log.h"
#include "studio/control_command.h"

namespace {

// The byte stream is parsed into whole access units with SPS and PPS as
// codec data, which FLV needs. streamable: no seeking back to fix headers.
constexpr const char* kLaunch =
    "appsrc name=video is-live=true do-timestamp=true format=time leaky-type=1 max-bytes=4000000 "
    "caps=video/x-h264,stream-format=byte-stream "
    "! h264parse ! video/x-h264,stream-format=avc,alignment=au "
    "! flvmux streamable=true ! rtmp2sink name=sink";

// More than the RTMP handshake and the publish commands: video is flowing.
constexpr uint64_t kLiveBytes = 16384;

gboolean on_bus(GstBus*, GstMessage* message, gpointer user) {
  static_cast<LiveStream*>(user)->on_bus_message(message);
  return G_SOURCE_CONTINUE;
}

}  // namespace

LiveStream::~LiveStream() { tear_down(); }

void LiveStream::start(const std::string& url, uint32_t now) {
  tear_down();
  error_.clear();
  url_ = url;
  supervisor_.start(now);
  // A URL the sink cannot take would leave it at its default location.
  if (url_.empty()) {
    supervisor_.on_failed("no stream URL set");
  } else if (!valid_stream_url(url_)) {
    supervisor_.on_failed("not an rtmp:// or rtmps:// URL");
  }
}

void LiveStream::stop() {
  tear_down();
  error_.clear();
  supervisor_.stop();
}

void LiveStream::tick(uint32_t now) {
  // An error recorded since the last tick is logged once and the pipeline is torn down. The text
  // is then moved to the supervisor, which leaves error_ empty for the next attempt.
  if (!error_.empty()) {
    log_err("studio: live stream: %s\n", error_.c_str());
    tear_down();
    supervisor_.on_error(std::exchange(error_, {}), now);
  }
  if (supervisor_.attempt_due(now)) connect(now);
  if (pipeline_ == nullptr) return;
  const uint64_t sent = bytes_sent();
  // Live needs more than kLiveBytes in all and growth since the previous tick. For example, 20000
  // bytes after 18000 counts as live, but 20000 after 20000 does not. The state check keeps the
  // log to once per going live.
  if (sent > kLiveBytes && sent > bytes_at_last_tick_ && supervisor_.state() != StreamSupervisor::State::kLive) {
    log_err("studio: live stream on air\n");
    supervisor_.on_live();
  }
  bytes_at_last_tick_ = sent;
  // Measured from connect, so an attempt that never goes live is ended here even without a bus
  // error.
  if (supervisor_.state() != StreamSupervisor::State::kLive && elapsed_ms(attempt_ms_, now) > kConnectLimitMs) {
    tear_down();
    supervisor_.on_error("no answer from the platform", now);
  }
}

void LiveStream::push(std::span<const uint8_t> video) {
  if (source_ == nullptr) return;
  // gst_buffer_new_memdup copies the bytes, so the span need only last for the call, and the
  // appsrc takes the buffer. With leaky-type and max-bytes in kLaunch, the appsrc drops data
  // rather than growing past 4000000 bytes.
  gst_app_src_push_buffer(GST_APP_SRC(source_), gst_buffer_new_memdup(video.data(), video.size()));
}

void LiveStream::on_bus_message(GstMessage* message) {
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    // Only the first message is kept until tick takes it, and an end of stream counts as an error
    // too.
    if (error_.empty()) error_ = error != nullptr ? error->message : "stream error";
    g_clear_error(&error);
  } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
    if (error_.empty()) error_ = "the platform ended the stream";
  }
}

void LiveStream::connect(uint32_t now) {
  GError* error = nullptr;
  pipeline_ = gst_parse_launch(kLaunch, &error);
  // gst_parse_launch can return a pipeline together with an error, so that pipeline is released as
  // well.
  if (error != nullptr) {
    const std::string why = std::string("cannot build the stream pipeline: ") + error->message;
    g_clear_error(&error);
    if (pipeline_ != nullptr) gst_object_unref(pipeline_);
    pipeline_ = nullptr;
    log_err("studio: %s\n", why.c_str());
    supervisor_.on_failed(why);
    return;
  }
  source_ = gst_bin_get_by_name(GST_BIN(pipeline_), "video");
  sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
  g_object_set(sink_, "location", url_.c_str(), nullptr);
  GstBus* bus = gst_element_get_bus(pipeline_);
  bus_watch_ = gst_bus_add_watch(bus, on_bus, this);
  gst_object_unref(bus);
  attempt_ms_ = now;
  bytes_at_last_tick_ = 0;
  // A failed state change is recorded like a bus error and handled at the next tick.
  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE && error_.empty()) {
    error_ = "cannot start the stream pipeline";
  }
}

void LiveStream::tear_down() {
  if (pipeline_ == nullptr) return;
  // The watch goes first, so no bus callback for this pipeline runs once its objects are released.
  if (bus_watch_ != 0) g_source_remove(bus_watch_);
  bus_watch_ = 0;
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  gst_object_unref(source_);
  gst_object_unref(sink_);
  gst_object_unref(pipeline_);
  pipeline_ = source_ = sink_ = nullptr;
}

uint64_t LiveStream::bytes_sent() const {
  GstStructure* stats = nullptr;
  // The stats property hands back a copy that is freed here. A missing structure or field leaves
  // the count at 0.
  g_object_get(sink_, "stats", &stats, nullptr);
  guint64 bytes = 0;
  if (stats != nullptr) {
    gst_structure_get_uint64(stats, "out-bytes-total", &bytes);
    gst_structure_free(stats);
  }
  return bytes;
}
