// A simulated camera on its gimbal, as camhub sees it through the bridge: it
// takes camhub's command packets and produces the camera's report packets.
// Time comes in as `now` (milliseconds), so a test drives it without waiting.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// What the camera's setting commands change; "reset" restores these defaults.
struct CameraSettings {
  uint8_t resolution = 10;          // 1080p
  uint8_t frame_rate = 3;           // 30 fps
  uint8_t iso = 0;                  // auto
  uint8_t ev = 16;                  // 0.0
  uint32_t shutter = 0x008064;      // 1/100: low, middle (bit 7: fraction), tenths
  uint16_t aperture_x100 = 200;
  uint8_t exposure_mode = 1;        // auto
  uint8_t white_balance = 0;        // auto
  uint8_t white_balance_t = 0x44;   // colour temperature / 100
  uint8_t colour = 0;               // none
  uint8_t photo_format = 1;         // JPG
  uint8_t aspect = 1;               // 16:9
  uint8_t antiflicker = 1;          // 50 Hz
  uint8_t focus_type = 2;           // afc
  float focus_x = 0.5f, focus_y = 0.5f;
  bool auto_exposure_locked = false;
  uint8_t exposure_point = 0;
};

struct SimulatedCameraState {
  // Camera.
  CameraSettings settings;
  uint8_t camera_mode = 1;          // 0 photo, 1 video
  bool recording = false;
  uint32_t recording_since_ms = 0;  // when the current recording started
  uint32_t photos_taken = 0;
  bool histogram = false;
  bool tracking = false;
  std::array<float, 4> tracking_rect{};  // x, y, width, height as fractions of the frame

  // Gimbal, angles in degrees.
  double pan = 0, tilt = 0, dutch = 0;
  double pan_speed = 0, tilt_speed = 0, dutch_speed = 0;  // 1.0 = full speed
  uint32_t speed_heard_ms = 0;  // the gimbal stops when the speed is not repeated
  bool centring = false;        // gliding towards target_pan, tilt 0, dutch 0
  double target_pan = 0;
  uint8_t gimbal_mode = 2;      // first byte of the mode command: 1 fpv, 2 follow / tilt locked
  bool tilt_locked = false;
  bool follow_slow = false;
  uint8_t calibration_step = 0; // packets of the three-packet calibration seen so far
};

class SimulatedCamera {
 public:
  explicit SimulatedCamera(uint32_t now);

  // Checks one datagram from camhub as a command packet and applies it. Returns
  // the line to log: what the command did ("ISO 400", "record start"), or why
  // the datagram was refused. Returns "" for a repeat of the current gimbal
  // speed, which camhub sends every 30 ms while the gimbal moves.
  std::string handle_command(std::span<const uint8_t> datagram, uint32_t now);

  // Moves the gimbal up to `now` and returns the report packets that have
  // fallen due since the last call, each complete with both checksums.
  std::vector<std::vector<uint8_t>> next_reports(uint32_t now);

  const SimulatedCameraState& state() const { return state_; }

  // Report periods in milliseconds.
  static constexpr uint32_t kAttitudePeriod = 100;
  static constexpr uint32_t kSettingsPeriod = 300;
  static constexpr uint32_t kModePeriod = 500;
  static constexpr uint32_t kRecordingPeriod = 500;
  static constexpr uint32_t kHistogramPeriod = 200;
  static constexpr uint32_t kTrackingPeriod = 200;
  // Degrees per second at speed 1.0, and while centring.
  static constexpr double kFullSpeed = 90.0;
  static constexpr double kCentringSpeed = 120.0;
  // A speed that camhub stops repeating runs out after this long.
  static constexpr uint32_t kSpeedHoldMs = 250;

 private:
  struct Schedule {
    uint32_t period;
    uint32_t next;
  };
  bool due(Schedule& schedule, uint32_t now);
  std::string apply_camera(uint8_t id, std::span<const uint8_t> payload, uint32_t now);
  std::string apply_gimbal(uint8_t id, std::span<const uint8_t> payload, uint32_t now);
  void move_gimbal(uint32_t now);

  std::vector<uint8_t> report(uint8_t sender, uint8_t command_set, std::span<const uint8_t> payload);
  std::vector<uint8_t> attitude_report();
  std::vector<uint8_t> settings_report();
  std::vector<uint8_t> mode_report(uint32_t now);
  std::vector<uint8_t> recording_report();
  std::vector<uint8_t> histogram_report(uint32_t now);
  std::vector<uint8_t> tracking_report(uint32_t now);

  SimulatedCameraState state_;
  uint32_t moved_ms_;
  uint16_t report_sequence_ = 0;
  bool recording_stop_pending_ = false;
  Schedule attitude_, settings_, mode_, recording_, histogram_, tracking_;
};
