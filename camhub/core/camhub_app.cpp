/*
 * Builds every camhub module once and wires them together through lambdas that capture this.
 * Members are constructed in their header order, so callbacks that reach later members (gimbal_,
 * telemetry_, mailbox_) may only run once construction has finished. The other methods are single
 * start-up steps, which main calls in a fixed sequence.
 */
#include "camhub/core/camhub_app.h"

#include <cstdio>

#include "camhub/camhub_constants.h"
#include "common/clock.h"
#include "common/shared_field.h"
#include "common/text.h"
#include "common/log.h"

CamhubApp::CamhubApp(StatusBlock& status)
    : status_(status),
      clients_(
          status,
          [this](uint8_t mode, int16_t pan, int16_t tilt, int16_t dutch) {
            gimbal_.apply_app_speed(mode, pan, tilt, dutch);
          },
          1, [this] { mailbox_.wake(); }),
      sources_(status, config_, clients_,
               [this](const uint8_t* buffer, size_t length) { telemetry_.scan_datagram(buffer, length, now_ms()); }),
      link_(sources_.data_source()),
      commands_(link_, sleep_ms),
      gimbal_(commands_, config_, status),
      telemetry_(status, clients_, commands_),
      dispatcher_(commands_, gimbal_, status, telemetry_.tracking_restore(), sleep_ms),
      config_commands_(config_, status, shell_, boot_, clients_, paths_),
      rc_control_(status, config_, gimbal_, commands_, shell_, [this] { return save_config(config_, boot_, paths_); },
                  sleep_ms),
      mailbox_(status, config_, commands_, clients_, rc_control_.focus_change(),
               [this](const JsonCommand& json) { config_commands_.handle(json); },
               [this](const JsonCommand& json) { dispatcher_.dispatch_camera_command(json); }, {}),
      main_loop_(status, config_, clients_, shell_,
                 {[this](uint32_t now) { clients_.expire_clients(now); },
                  [this](uint32_t now) { sources_.supervise_sources(now); }}) {}

void CamhubApp::print_banner() {
  log_out("\033[1;37mQuelvarin Pocket v.%d.%d.%d\033[0m\n", kVersionMajor, kVersionMinor, kVersionPatch);
}

void CamhubApp::write_identity() {
  copy_text(status_.title, "Quelvarin Pocket");
  char version[32];
  // snprintf truncates to the 32-byte buffer instead of writing past it.
  std::snprintf(version, sizeof version, "v.%d.%d.%d", kVersionMajor, kVersionMinor, kVersionPatch);
  copy_text(status_.version_line, version);
}

void CamhubApp::load_configuration() {
  log_err("Loading config file... ");
  open_config_shared();
  // The result only picks the logged word; start-up continues after a failed load as well.
  log_text(LogStream::kErr, load_config(config_, status_, paths_) == 0 ? "done\n" : "failed\n");
}

void CamhubApp::write_version() {
  char version[32];
  std::snprintf(version, sizeof version, "%d.%d.%d", kVersionMajor, kVersionMinor, kVersionPatch);
  // Written after the load, so the record carries this program's version rather than the one read
  // from the file.
  copy_text(config_.version, version);
}

void CamhubApp::copy_display_switches() {
  // Done after the load, so the status block starts from the loaded switches. Later, updateparam
  // sets the same bytes through each row's status_copy.
  store_field(status_.display_enabled, config_.osd_enabled);
  store_field(status_.own_camera_enabled, config_.internal_camera_enabled);
  store_field(status_.own_camera_fullscreen, config_.internal_camera_fullscreen);
}

int CamhubApp::init_network() { return clients_.init_network(kClientPort, kAnyAddress); }

int CamhubApp::init_sources() { return sources_.init_sources(kDataPort, kSourceBindAddress, kVideoPort, kSourceBindAddress); }

void CamhubApp::start_control() {
  log_err("Init control\n");
  // The focus starts at the frame's centre before the control threads start.
  store_field(status_.focus_x, 0.5);
  store_field(status_.focus_y, 0.5);
  rc_control_.start();
  gimbal_.start_motion();
  mailbox_.start();
}

void CamhubApp::run_main_loop() { main_loop_.run(); }
