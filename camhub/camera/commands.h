// Every camera and gimbal command: each builder writes its log line to stderr,
// turns its arguments into payload bytes and sends one or more camera packets.
// Commands are fire-and-forget; nothing is acknowledged or retried.
#pragma once

#include <array>
#include <iterator>
#include <cstdint>
#include <functional>

#include "camhub/camera/packet.h"
#include "common/clock.h"

class CameraCommands {
 public:
  CameraCommands(CameraLink& link, SleepAction sleep);

  // Gimbal. Speeds are scaled by 1000 and sent as signed 16-bit values in the
  // order pan, dutch, tilt.
  void gimbal_speed(double pan, double tilt, double dutch);
  void gimbal_speed_raw(int32_t pan, int32_t tilt, int32_t dutch);
  void gimbal_center();
  void gimbal_next_position();
  void gimbal_set_mode(const char* mode);          // "tiltlocked", "fpv", "follow"
  void gimbal_set_follow_speed(const char* speed);  // "slow", anything else is fast
  void gimbal_calibrate();

  // Camera. Texts are compared exactly (case-sensitive, whole text).
  void camera_tracking_start(float x, float y, float width, float height);
  void camera_tracking_stop();
  void camera_record(int32_t on);
  void camera_shot();
  void camera_set_mode(int32_t mode);  // 0 photo, 1 video, others ignored
  void camera_set_ev(double value);    // only the 19 values -3.0 ... 3.0 in thirds
  void camera_set_iso(int32_t iso);
  void camera_set_shutter(const char* text);
  void camera_set_aperture(double f_number);
  void camera_set_video_mode(const char* mode);  // "auto", "shutter", "aperture", "manual"
  // temperature is nullptr when no temperature was given at all; only "custom" reads it.
  void camera_set_wb(const char* preset, const char* temperature);
  void camera_set_color(const char* name);
  void camera_set_video_resolution(int32_t width, int32_t height, int32_t rate);
  void camera_histogram(int32_t on);
  void camera_set_aspect(const char* ratio);        // "4:3", "16:9"
  void camera_set_antiflicker(const char* mains);   // "50", "60"
  void camera_set_shot_mode(const char* format);    // "raw", "jpg", "jpg+raw"
  void camera_set_focus_type(const char* type);     // "afc", "afs"
  // Switches to "afs" focus, waits 20 ms, then sends the point (fractions 0-1).
  void camera_set_focus_point(float x, float y);
  void camera_ae_lock(int32_t lock);
  void camera_exposure_center();
  void camera_exposure_point(int32_t point);
  void camera_reset();
  void camera_format_sd();

  // Logs only: the lock itself is the status block's orientation flag, which
  // the callers set.
  void set_orientation_lock(int32_t on);

 private:
  void send(CameraPacket packet);

  CameraLink& link_;
  SleepAction sleep_;
};

// Shutter payload [01, v low, v high, d]: v the whole seconds, or N of 1/N with
// bit 15 set; d the digits after the point. 01 00 00 00 for texts outside the list.
std::array<uint8_t, 4> shutter_payload(const char* text);
