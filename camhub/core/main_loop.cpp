/*
 * Runs pass once per kMainLoopPeriodMs on one periodic task. Each pass runs the injected client
 * and source steps, clears stale report stamps, then sends clients the link state for telemetry
 * and for video, a system state and the version. The pass also refreshes config_.ap_running from a
 * shell check, which system_flags reads for the state message.
 */
#include "camhub/core/main_loop.h"

#include <utility>
#include <cstdio>

#include "camhub/camhub_constants.h"
#include "common/clock.h"
#include "common/shared_field.h"
#include "common/log.h"

namespace {

constexpr uint8_t kLinkStateMessage = 5;
constexpr uint8_t kSystemStateMessage = 6;
constexpr uint8_t kVersionMessage = 11;
constexpr uint8_t kLinkTelemetry = 0;
constexpr uint8_t kLinkVideo = 1;
constexpr uint8_t kLinkConnected = 2;

// Clears a report time stamp once it is older than the time-out; a stamp of 0
// means no report.
void expire_report_time(uint32_t& stamp, uint32_t now, const char* log_line) {
  const uint32_t last = load_field(stamp);
  // The comparison is <=, so a stamp taken at time t stays set at t + kReportTimeoutMs and clears
  // one millisecond later.
  if (last == 0 || elapsed_ms(last, now) <= kReportTimeoutMs) return;
  store_field(stamp, 0u);
  log_text(LogStream::kErr, log_line);
}

}  // namespace

uint8_t system_flags(const ConfigRecord& config) {
  // Bit 0x01 is always set and 0x08 is never set here.
  uint8_t flags = 0x01;
  if (load_field(config.ap_running)) flags |= 0x02;
  if (load_field(config.hdmi_enabled)) flags |= 0x04;
  if (load_field(config.telemetry_link)) flags |= 0x10;
  return flags;
}

MainLoop::MainLoop(StatusBlock& status, ConfigRecord& config, MessageSink& clients, Shell& shell, Steps steps,
                   SleepAction sleep)
    : status_(status),
      config_(config),
      clients_(clients),
      shell_(shell),
      steps_(std::move(steps)),
      task_(kMainLoopPeriodMs, [this](uint32_t now) { pass(now); }, std::move(sleep)) {}

void MainLoop::pass(uint32_t now) {
  steps_.expire_clients(now);
  steps_.supervise_sources(now);
  expire_report_times(now);

  send_link_state(kLinkTelemetry, load_field(status_.telemetry_connected));
  send_link_state(kLinkVideo, load_field(status_.video_connected));

  // Updated just before system_flags reads it, so the state message reflects this pass's check.
  store_field(config_.ap_running, shell_.run(kAccessPointCheck) == 0 ? 1 : 0);
  clients_.send_bytes(kSystemStateMessage, system_flags(config_), load_field(status_.client_count), 0, 0,
                      load_field(status_.rc_input_state), 0);
  clients_.send_bytes(kVersionMessage, kVersionMajor, kVersionMinor, kVersionPatch, 2, 0, 0);
}

void MainLoop::expire_report_times(uint32_t now) {
  expire_report_time(status_.tracking_report_time, now, "Tracking lost\n");
  expire_report_time(status_.histogram_report_time, now, "Histogram lost\n");
}

void MainLoop::send_link_state(uint8_t link, uint8_t connected) {
  // Any non-zero connected value is sent as kLinkConnected (2), and zero is sent as 0.
  clients_.send_bytes(kLinkStateMessage, link, connected ? kLinkConnected : 0, 0, 0, 0, 0);
}
