/*
 * Wires two UDP endpoints to the status block. The data endpoint's datagrams go to the telemetry
 * intake. The video endpoint's datagrams are broadcast to viewers unless streaming is disabled.
 * Each endpoint's found and lost events rewrite the connection flags and status texts, and
 * supervise_sources lets each endpoint report lost after its own silence time-out. init_sources
 * writes the lost state first, so the status reads disconnected until something is heard.
 */
#include "camhub/net/sources.h"

#include <cstdio>
#include <utility>

#include "common/shared_field.h"
#include "common/text.h"
#include "common/log.h"

namespace {

// Opens one source with its log line; 0 or -1.
int open_source(UdpEndpoint& endpoint, const char* name, uint16_t port, const char* bind_address) {
  log_err("Init %s source... ", name);
  if (endpoint.open(port, bind_address) != 0) {
    log_err("fail\n");
    return -1;
  }
  log_err("done\n");
  return 0;
}

// A text field counts as empty when its first byte is 0.
template <size_t N>
void empty_text(char (&field)[N]) {
  // Only byte 0 is written, through store_field; the old text stays behind the new terminator.
  store_field(field[0], '\0');
}

}  // namespace

Sources::Sources(StatusBlock& status, ConfigRecord& config, MessageSink& clients, TelemetryIntake telemetry)
    : status_(status), config_(config), clients_(clients), telemetry_(std::move(telemetry)) {
  // Installed before any receive thread starts, so no datagram misses them.
  data_.on_data = [this](const uint8_t* buffer, size_t length, const char*, uint16_t) {
    if (buffer != nullptr && length != 0 && telemetry_) telemetry_(buffer, length);
  };
  data_.on_found = [this] { data_found(); };
  data_.on_lost = [this] { data_lost(); };
  // The telemetry scanner stops at the datagram's length; zeroing is not needed.
  data_.clear_before_receive = false;

  video_.on_data = [this](const uint8_t* buffer, size_t length, const char*, uint16_t) {
    forward_video(buffer, length);
  };
  video_.on_found = [this] { video_found(); };
  video_.on_lost = [this] { video_lost(); };
}

int Sources::init_sources(uint16_t data_port, const char* data_bind_address, uint16_t video_port,
                          const char* video_bind_address) {
  // These run before opening, so both "lost" lines are logged and the status shows both
  // disconnected even when an open fails.
  data_lost();
  video_lost();
  if (open_source(data_, "data", data_port, data_bind_address) != 0) return -1;
  // The video source is never opened when the data source fails.
  return open_source(video_, "video", video_port, video_bind_address);
}

void Sources::supervise_sources(uint32_t now) {
  data_.supervise(now);
  video_.supervise(now);
}

void Sources::data_found() {
  log_err("Data found\n");
  // The link state is written in both the status block and the config record.
  store_field(status_.telemetry_connected, 1);
  store_field(config_.telemetry_link, 1);
  empty_text(status_.telemetry_status);
  empty_text(status_.title);
  empty_text(status_.version_line);
  // On each found, as on each lost, the recording state and times restart from zero, so nothing
  // from the previous link carries over.
  store_field(status_.last_recording_state, 0);
  store_field(status_.recording_change_time, 0);
  store_field(status_.recording_time, 0);
}

void Sources::data_lost() {
  log_err("Data lost\n");
  store_field(status_.telemetry_connected, 0);
  store_field(config_.telemetry_link, 0);
  copy_text(status_.telemetry_status, "telemetry disconnected");
  store_field(status_.last_recording_state, 0);
  store_field(status_.recording_change_time, 0);
  store_field(status_.recording_time, 0);
}

void Sources::video_found() {
  log_err("Video found\n");
  store_field(status_.video_connected, 1);
  empty_text(status_.video_status);
}

void Sources::video_lost() {
  log_err("Video lost\n");
  store_field(status_.video_connected, 0);
  copy_text(status_.video_status, "video disconnected");
}

void Sources::forward_video(const uint8_t* buffer, size_t length) {
  // Every video datagram marks the source connected in the status again, apart from the endpoint's
  // found event.
  empty_text(status_.video_status);
  store_field(status_.video_connected, 1);
  // With streaming disabled, the datagram is still received and still counts as a sign of life.
  // The endpoint's 60000-byte buffer is below kMaxBroadcastPayload, so a forwarded datagram is
  // never dropped for size.
  if (load_field(config_.disable_video_stream) == 0) clients_.broadcast(buffer, length, kFlagVideo);
}
