// Every setting of the box, as loaded from and saved to the configuration file.
// The layout is the one of the "/config_mem" shared object: fixed offsets,
// little-endian, booleans as one byte, texts NUL-terminated inside their field.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr const char* kConfigSharedName = "/config_mem";
inline constexpr size_t kConfigRecordSize = 2336;

struct ConfigRecord {
  uint8_t hdmi_enabled;               // 0
  uint8_t video_transcode_enabled;    // 1
  uint8_t reserved_2[2];              // 2
  int32_t video_bitrate;              // 4
  int32_t video_width;                // 8
  int32_t video_height;               // 12
  uint8_t video_hflip;                // 16
  uint8_t video_vflip;                // 17
  uint8_t disable_video_stream;       // 18
  uint8_t rc_input_enabled;           // 19
  char rc_input_mode[6];              // 20
  char rc2_input_mode[6];             // 26
  char rc_input_map[512];             // 32
  int32_t rc_input_speed_pan;         // 544
  int32_t rc_input_speed_tilt;        // 548
  int32_t rc_input_speed_dutch;       // 552
  int32_t rc_input_inverse_pan;       // 556
  int32_t rc_input_inverse_tilt;      // 560
  int32_t rc_input_inverse_dutch;     // 564
  uint8_t rc_input_abs;               // 568
  uint8_t rc_input_exp;               // 569
  uint8_t osd_enabled;                // 570
  uint8_t internal_camera_enabled;    // 571
  uint8_t internal_camera_fullscreen; // 572
  uint8_t osd_border_height;          // 573
  uint8_t osd_border_width;           // 574
  uint8_t osd_top_offset;             // 575
  uint8_t osd_bottom_offset;          // 576
  char ap_iface[10];                  // 577
  char ap_ssid[256];                  // 587
  char ap_psk[256];                   // 843
  uint8_t reserved_1099;              // 1099
  int32_t ap_mode;                    // 1100
  int32_t ap_channel;                 // 1104
  char ap_country[10];                // 1108
  char wifi_iface[10];                // 1118
  char wifi_ssid[256];                // 1128
  char wifi_psk[256];                 // 1384
  char camera_iface[10];              // 1640
  char camera_ssid[256];              // 1650
  char camera_psk[256];               // 1906
  uint8_t ap_running;                 // 2162: the last "pidof hostapd" succeeded
  uint8_t telemetry_link;             // 2163: the data source is heard
  uint8_t reserved_2164[151];         // 2164
  char version[20];                   // 2315
  uint8_t reserved_2335;              // 2335
};

#define QP_AT(field, offset) static_assert(offsetof(ConfigRecord, field) == (offset), #field)
QP_AT(hdmi_enabled, 0);
QP_AT(video_transcode_enabled, 1);
QP_AT(video_bitrate, 4);
QP_AT(video_width, 8);
QP_AT(video_height, 12);
QP_AT(video_hflip, 16);
QP_AT(video_vflip, 17);
QP_AT(disable_video_stream, 18);
QP_AT(rc_input_enabled, 19);
QP_AT(rc_input_mode, 20);
QP_AT(rc2_input_mode, 26);
QP_AT(rc_input_map, 32);
QP_AT(rc_input_speed_pan, 544);
QP_AT(rc_input_speed_tilt, 548);
QP_AT(rc_input_speed_dutch, 552);
QP_AT(rc_input_inverse_pan, 556);
QP_AT(rc_input_inverse_tilt, 560);
QP_AT(rc_input_inverse_dutch, 564);
QP_AT(rc_input_abs, 568);
QP_AT(rc_input_exp, 569);
QP_AT(osd_enabled, 570);
QP_AT(internal_camera_enabled, 571);
QP_AT(internal_camera_fullscreen, 572);
QP_AT(osd_border_height, 573);
QP_AT(osd_border_width, 574);
QP_AT(osd_top_offset, 575);
QP_AT(osd_bottom_offset, 576);
QP_AT(ap_iface, 577);
QP_AT(ap_ssid, 587);
QP_AT(ap_psk, 843);
QP_AT(ap_mode, 1100);
QP_AT(ap_channel, 1104);
QP_AT(ap_country, 1108);
QP_AT(wifi_iface, 1118);
QP_AT(wifi_ssid, 1128);
QP_AT(wifi_psk, 1384);
QP_AT(camera_iface, 1640);
QP_AT(camera_ssid, 1650);
QP_AT(camera_psk, 1906);
QP_AT(ap_running, 2162);
QP_AT(telemetry_link, 2163);
QP_AT(version, 2315);
#undef QP_AT
static_assert(sizeof(ConfigRecord) == kConfigRecordSize);

// Creates (or opens) the named shared object, sizes it to one record and maps
// it. camhub keeps the mapping but serves its settings from its own record.
// Returns nullptr when the object cannot be made.
ConfigRecord* open_config_shared(const char* name = kConfigSharedName);
