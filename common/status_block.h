// The live state of the box, shared by camhub, rxdecoder and the on-screen display
// through the POSIX shared-memory object "/hud_mem". The layout is a wire format:
// every field sits at a fixed byte offset, all values little-endian, texts
// NUL-terminated inside their field, reserved bytes zero.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr const char* kStatusBlockName = "/hud_mem";
inline constexpr size_t kStatusBlockSize = 2672;
inline constexpr size_t kMailboxSize = 512;
inline constexpr size_t kRcChannels = 32;
inline constexpr size_t kRcFunctions = 32;
inline constexpr size_t kHistogramSize = 64;
inline constexpr uint8_t kNoRcFunction = 0xFF;

// RC input states written by rxdecoder at offset 1175.
enum RcInputState : uint8_t {
  kRcNoSignal = 0,
  kRcCalibrating = 1,
  kRcSearchingPan = 2,
  kRcSearchingTilt = 3,
  kRcWaitingCentre = 4,
  kRcSaving = 5,
  kRcActive = 6,
};

struct StatusBlock {
  // Identity and link state (camhub).
  char title[128];                      // 0
  uint8_t reserved_128[158];            // 128
  char version_line[76];                // 286
  uint8_t client_count;                 // 362
  uint8_t telemetry_connected;          // 363
  uint8_t video_connected;              // 364
  char telemetry_status[128];           // 365
  char video_status[129];               // 493

  // Camera state, written by the telemetry decoder.
  int16_t gimbal_angle_c;               // 622
  int16_t gimbal_angle_a;               // 624
  int16_t gimbal_angle_b;               // 626
  uint8_t gimbal_flag;                  // 628
  uint8_t camera_flag_1;                // 629
  uint8_t camera_value_1;               // 630
  uint8_t camera_flag_2;                // 631
  uint8_t recording_state;              // 632
  uint8_t camera_flag_3;                // 633
  uint8_t last_recording_state;         // 634
  uint8_t reserved_635;                 // 635
  uint32_t recording_change_time;       // 636
  uint32_t recording_time;              // 640
  uint8_t camera_mode;                  // 644
  char camera_mode_name[10];            // 645
  uint8_t exposure_mode;                // 655
  char exposure_mode_name[20];          // 656
  uint8_t resolution_code;              // 676
  char resolution_name[11];             // 677
  uint16_t video_width;                 // 688
  uint16_t video_height;                // 690
  uint8_t frame_rate_code;              // 692
  uint8_t reserved_693;                 // 693
  uint16_t frame_rate;                  // 694
  uint8_t white_balance_code;           // 696
  char white_balance_name[21];          // 697
  uint16_t settings_value_1;            // 718
  double settings_value_2;              // 720
  uint16_t settings_value_3;            // 728
  uint16_t iso;                         // 730
  uint16_t iso_code;                    // 732
  uint8_t reserved_734[2];              // 734
  uint32_t settings_value_4;            // 736
  uint32_t shutter_code;                // 740
  char shutter_text[10];                // 744
  uint8_t ev_code;                      // 754
  uint8_t reserved_755[5];              // 755
  double ev;                            // 760
  uint8_t colour_code;                  // 768
  char colour_name[20];                 // 769
  uint8_t report_bytes[6];              // 789
  uint8_t reserved_795;                 // 795
  uint32_t mode_report_words[3];        // 796
  uint16_t mode_report_value;           // 808
  uint8_t photo_format_code;            // 810
  char photo_format_name[10];           // 811
  uint8_t report58_bytes[5];            // 821
  uint8_t reserved_826[6];              // 826
  double report58_values[3];            // 832
  uint8_t report58_flag;                // 856
  uint8_t reserved_857[3];              // 857
  float tracking_rect[4];               // 860: x, y, width, height
  uint32_t tracking_report_time;        // 876
  uint8_t tracking_active;              // 880
  uint8_t histogram[kHistogramSize];    // 881
  uint8_t reserved_945[67];             // 945
  uint32_t histogram_report_time;       // 1012

  // Controller switches (camhub).
  uint8_t orientation_locked;           // 1016
  uint8_t display_enabled;              // 1017
  uint8_t own_camera_enabled;           // 1018
  uint8_t own_camera_fullscreen;        // 1019
  uint8_t reserved_1020[4];             // 1020

  // RC receiver (rxdecoder), interleaved with camhub's focus point.
  uint32_t rc_activity_time;            // 1024
  uint8_t reserved_1028[4];             // 1028
  double focus_x;                       // 1032
  double focus_y;                       // 1040
  char rc_status[127];                  // 1048
  uint8_t rc_input_state;               // 1175
  uint8_t channel_display;              // 1176
  uint8_t reserved_1177;                // 1177
  uint16_t channel_values[kRcChannels];          // 1178
  uint8_t channel_functions[kRcChannels];        // 1242
  uint16_t function_raw_values[kRcFunctions];    // 1274
  uint8_t reserved_1338[6];                      // 1338
  double function_positions[kRcFunctions];       // 1344
  double function_proportions[kRcFunctions];     // 1600
  uint8_t rc_switch;                    // 1856
  uint8_t rc_directions;                // 1857

  // One JSON command waiting to be executed; empty when none.
  char mailbox[kMailboxSize];           // 1858
  uint8_t reserved_2370[2];             // 2370

  // The RC receiver's own report on its radio link (rxdecoder; CRSF link
  // statistics). RSSI in dBm (negative), SNR in dB, link quality in % of
  // packets received; tx power is the protocol's power code. The time is
  // now_ms of the last report, 0 while there is none (no report yet, a
  // receiver that sends none, the signal lost).
  uint32_t rc_link_time;                // 2372
  int8_t rc_uplink_rssi_1;              // 2376
  int8_t rc_uplink_rssi_2;              // 2377
  uint8_t rc_uplink_link_quality;       // 2378
  int8_t rc_uplink_snr;                 // 2379
  uint8_t rc_active_antenna;            // 2380
  uint8_t rc_rf_mode;                   // 2381
  uint8_t rc_tx_power;                  // 2382
  int8_t rc_downlink_rssi;              // 2383
  uint8_t rc_downlink_link_quality;     // 2384
  int8_t rc_downlink_snr;               // 2385
  uint8_t reserved_2386[286];           // 2386
};

#define QP_AT(field, offset) static_assert(offsetof(StatusBlock, field) == (offset), #field)
QP_AT(title, 0);
QP_AT(version_line, 286);
QP_AT(client_count, 362);
QP_AT(telemetry_connected, 363);
QP_AT(video_connected, 364);
QP_AT(telemetry_status, 365);
QP_AT(video_status, 493);
QP_AT(gimbal_angle_c, 622);
QP_AT(gimbal_angle_a, 624);
QP_AT(gimbal_angle_b, 626);
QP_AT(gimbal_flag, 628);
QP_AT(camera_flag_1, 629);
QP_AT(camera_value_1, 630);
QP_AT(camera_flag_2, 631);
QP_AT(recording_state, 632);
QP_AT(camera_flag_3, 633);
QP_AT(last_recording_state, 634);
QP_AT(recording_change_time, 636);
QP_AT(recording_time, 640);
QP_AT(camera_mode, 644);
QP_AT(camera_mode_name, 645);
QP_AT(exposure_mode, 655);
QP_AT(exposure_mode_name, 656);
QP_AT(resolution_code, 676);
QP_AT(resolution_name, 677);
QP_AT(video_width, 688);
QP_AT(video_height, 690);
QP_AT(frame_rate_code, 692);
QP_AT(frame_rate, 694);
QP_AT(white_balance_code, 696);
QP_AT(white_balance_name, 697);
QP_AT(settings_value_1, 718);
QP_AT(settings_value_2, 720);
QP_AT(settings_value_3, 728);
QP_AT(iso, 730);
QP_AT(iso_code, 732);
QP_AT(settings_value_4, 736);
QP_AT(shutter_code, 740);
QP_AT(shutter_text, 744);
QP_AT(ev_code, 754);
QP_AT(ev, 760);
QP_AT(colour_code, 768);
QP_AT(colour_name, 769);
QP_AT(report_bytes, 789);
QP_AT(mode_report_words, 796);
QP_AT(mode_report_value, 808);
QP_AT(photo_format_code, 810);
QP_AT(photo_format_name, 811);
QP_AT(report58_bytes, 821);
QP_AT(report58_values, 832);
QP_AT(report58_flag, 856);
QP_AT(tracking_rect, 860);
QP_AT(tracking_report_time, 876);
QP_AT(tracking_active, 880);
QP_AT(histogram, 881);
QP_AT(histogram_report_time, 1012);
QP_AT(orientation_locked, 1016);
QP_AT(display_enabled, 1017);
QP_AT(own_camera_enabled, 1018);
QP_AT(own_camera_fullscreen, 1019);
QP_AT(rc_activity_time, 1024);
QP_AT(focus_x, 1032);
QP_AT(focus_y, 1040);
QP_AT(rc_status, 1048);
QP_AT(rc_input_state, 1175);
QP_AT(channel_display, 1176);
QP_AT(channel_values, 1178);
QP_AT(channel_functions, 1242);
QP_AT(function_raw_values, 1274);
QP_AT(function_positions, 1344);
QP_AT(function_proportions, 1600);
QP_AT(rc_switch, 1856);
QP_AT(rc_directions, 1857);
QP_AT(mailbox, 1858);
QP_AT(rc_link_time, 2372);
QP_AT(rc_uplink_rssi_1, 2376);
QP_AT(rc_uplink_link_quality, 2378);
QP_AT(rc_downlink_snr, 2385);
#undef QP_AT
static_assert(sizeof(StatusBlock) == kStatusBlockSize);

// Maps the named block, creating and zero-filling it when it does not exist yet.
// An existing block is used as it is, whoever created it. Returns nullptr (and
// leaves errno set) when the object cannot be opened, sized or mapped.
StatusBlock* open_status_block(const char* name = kStatusBlockName);
