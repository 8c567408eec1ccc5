/*
 * Walks each datagram for 0x55 start bytes, takes byte 1 as the candidate's length and checks a
 * CRC-16 over all but its last two bytes; decode_packet then picks a decoder by that length and,
 * for some reports, the command set in byte 9. Every decoder reads fixed offsets, which is safe
 * only because the length has already matched. The decoders store values in the shared status
 * block, and most also broadcast or send a message through the sink. The tracking decoder keeps
 * memory across reports, so it can restart tracking the camera lost once the TrackingRestore flag,
 * set from the mailbox thread, allows it.
 */
#include "camhub/camera/telemetry.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <string_view>

#include "camhub/camera/commands.h"
#include "camhub/camera/packet.h"
#include "camhub/message_sink.h"
#include "common/clock.h"
#include "common/little_endian.h"
#include "camhub/numeric.h"
#include "common/shared_field.h"
#include "common/text.h"
#include "common/log.h"
#include "protocol/camera_codes.h"

namespace {

// Report lengths (packet byte 1) and the command sets that tell the two
// 53/57-byte reports apart.
constexpr uint8_t kLength17ByteReport = 17;
constexpr uint8_t kLength30ByteReport = 30;
constexpr uint8_t kLengthTracking = 36;
constexpr uint8_t kLengthShortGimbalOrRecording = 53;
constexpr uint8_t kLengthLongGimbalOrRecording = 57;
constexpr uint8_t kLength58ByteReport = 58;
constexpr uint8_t kLengthMode = 62;
constexpr uint8_t kLengthHistogram = 77;
constexpr uint8_t kLengthSettings = 107;
// Byte 9 values: the 53- and 57-byte reports carry attitude under kSetGimbal and recording state
// under kSetRecording; the 17-byte report is used only under kSetGimbal.
constexpr uint8_t kSetGimbal = 4;
constexpr uint8_t kSetRecording = 5;

// Below this a candidate cannot hold a header and a CRC-16.
constexpr uint8_t kShortestCheckedPacket = 10;

// Tracking is restored once it has been lost for longer than this.
constexpr uint32_t kTrackingRestoreDelayMs = 2000;
// Fixed width and height passed to camera_tracking_start with the last tracked x and y when
// tracking is restored.
constexpr float kRestoreWidth = 0.1f;
constexpr float kRestoreHeight = 0.2f;

// A row's field, or missing when the code has no row.
template <class Row, class Field>
auto field_or(const Row* row, Field Row::*field, std::remove_cv_t<Field> missing) {
  // Turns a lookup that found no row into a fixed default; for example, an unknown ISO code stores
  // iso 0 and an unknown mode code an empty name. remove_cv_t lets the default be passed for a
  // const member.
  return row ? row->*field : missing;
}

// The low 16 bits of a value, as a client message word carries them.
int16_t word(int64_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// One store_field per byte, so each element is written through the shared-field access; source
// must hold N readable bytes.
template <size_t N>
void store_bytes(uint8_t (&field)[N], const uint8_t* source) {
  for (size_t i = 0; i < N; ++i) store_field(field[i], source[i]);
}

}  // namespace

TelemetryDecoder::TelemetryDecoder(StatusBlock& status, MessageSink& sink, CameraCommands& commands)
    : status_(status), sink_(sink), commands_(commands) {}

// Bytes before a 0x55 are skipped one at a time; each candidate found then moves position past its
// whole length.
void TelemetryDecoder::scan_datagram(const uint8_t* buffer, size_t length, uint32_t now) {
  size_t position = 0;
  while (position < length) {
    if (buffer[position] != 0x55) {
      ++position;
      continue;
    }
    // The length byte must be there, and the whole candidate must fit; one
    // that ends exactly at the datagram's end is complete.
    if (position + 2 >= length) return;
    const uint8_t candidate_length = buffer[position + 1];
    // A candidate running past the datagram's end stops the scan: no later 0x55 inside it is
    // examined.
    if (position + candidate_length > length) return;

    const uint8_t* candidate = buffer + position;
    // Shorter candidates are neither checked nor decoded, but are still skipped by their length.
    // For example, a candidate of length 12 has its CRC over bytes 0 to 9 compared with the
    // little-endian word at bytes 10 and 11.
    if (candidate_length >= kShortestCheckedPacket) {
      const size_t covered = candidate_length - 2u;
      if (camera_crc16(candidate, covered) == get_le16(candidate + covered)) decode_packet(candidate, now);
    }
    // A candidate with a bad CRC is skipped whole, like a good one.
    position += candidate_length == 0 ? 1 : candidate_length;
  }
}

void TelemetryDecoder::decode_packet(const uint8_t* packet, uint32_t now) {
  // Read before the switch for every length; the scan passes on only candidates of 10 bytes or
  // more, so byte 9 is always inside the packet.
  const uint8_t command_set = packet[9];
  switch (packet[1]) {
    case kLength17ByteReport:
      if (command_set == kSetGimbal) decode_17_byte_report(packet);
      break;
    case kLength30ByteReport:
      decode_30_byte_report(packet);
      break;
    case kLengthTracking:
      decode_tracking(packet, now);
      break;
    case kLengthShortGimbalOrRecording:
    // A 53- or 57-byte packet whose command set is neither value is ignored.
    case kLengthLongGimbalOrRecording:
      if (command_set == kSetGimbal) decode_attitude(packet);
      if (command_set == kSetRecording) decode_recording(packet, now);
      break;
    case kLength58ByteReport:
      decode_58_byte_report(packet);
      break;
    case kLengthMode:
      decode_mode(packet);
      break;
    case kLengthHistogram:
      decode_histogram(packet, now);
      break;
    case kLengthSettings:
      decode_settings(packet);
      break;
    default:
      break;
  }
}

void TelemetryDecoder::decode_17_byte_report(const uint8_t* packet) {
  // Bit 1 of byte 11, for example 0x06 gives 1.
  store_field(status_.camera_flag_2, (packet[11] >> 1) & 1);
}

void TelemetryDecoder::decode_30_byte_report(const uint8_t* packet) {
  store_field(status_.camera_flag_1, packet[24] == 0);
  store_field(status_.camera_value_1, packet[27]);
}

void TelemetryDecoder::decode_tracking(const uint8_t* packet, uint32_t now) {
  // Tracking counts as active only when both bytes 16 and 17 are nonzero.
  const bool active = packet[16] != 0 && packet[17] != 0;
  const float x = get_le_float(packet + 18);
  const float y = get_le_float(packet + 22);
  const float width = get_le_float(packet + 26);
  const float height = get_le_float(packet + 30);
  store_field(status_.tracking_active, active);
  store_field(status_.tracking_report_time, now);
  store_field(status_.tracking_rect[0], x);
  store_field(status_.tracking_rect[1], y);
  store_field(status_.tracking_rect[2], width);
  store_field(status_.tracking_rect[3], height);

  // The status fields above are written before the restore logic, so the display shows every
  // report whether or not a restore follows.
  if (!tracking_restore_.enabled()) {
    // Reports still in flight when the user stopped may show tracking active:
    // nothing is remembered until the user starts tracking again.
    tracking_was_active_ = false;
  } else if (active) {
    tracking_was_active_ = true;
    last_active_tracking_time_ = now;
    last_tracking_x_ = x;
    last_tracking_y_ = y;
  } else if (tracking_was_active_) {
    const uint32_t elapsed = elapsed_ms(last_active_tracking_time_, now);
    log_err("Waiting restore tracking %d...\n", static_cast<int>(elapsed));
    // For example, last active at 10000 ms and an inactive report at 12500 ms gives 2500 > 2000,
    // so tracking is started at the last position. Every later inactive report repeats the start
    // until an active report arrives.
    if (elapsed > kTrackingRestoreDelayMs) {
      log_err("Restore tracking...\n");
      commands_.camera_tracking_start(static_cast<float>(last_tracking_x_), static_cast<float>(last_tracking_y_),
                                      kRestoreWidth, kRestoreHeight);
    }
  }

  // The rectangle travels as 16-bit fractions of 65535.
  uint8_t message[10] = {21, active};
  // Message 21: byte 1 is the active flag, then x, y, width and height as little-endian words,
  // where 1.0 becomes 65535.
  put_le16(message + 2, static_cast<uint16_t>(saturate_to_uint32(x * 65535.0f)));
  put_le16(message + 4, static_cast<uint16_t>(saturate_to_uint32(y * 65535.0f)));
  put_le16(message + 6, static_cast<uint16_t>(saturate_to_uint32(width * 65535.0f)));
  put_le16(message + 8, static_cast<uint16_t>(saturate_to_uint32(height * 65535.0f)));
  sink_.broadcast(message, sizeof message, kFlagMessage);
}

void TelemetryDecoder::decode_attitude(const uint8_t* packet) {
  // Angles arrive in tenths of a degree; C++ division truncates toward zero.
  const int a = get_le16s(packet + 11) / 10;
  const int b = get_le16s(packet + 13) / 10;
  const int c = get_le16s(packet + 19) / 10;
  store_field(status_.gimbal_angle_a, a);
  store_field(status_.gimbal_angle_b, b);
  store_field(status_.gimbal_angle_c, c);
  store_field(status_.gimbal_flag, packet[34] == 0);

  // Message 0 carries the whole-degree angles times 100 in the order c, a, b; for example, a = -12
  // becomes -1200. Message 10 carries the same angles in degrees, read back from the status block.
  sink_.send_words(0, word(c * 100), word(a * 100), word(b * 100));
  sink_.send_words(10, load_field(status_.gimbal_angle_c), load_field(status_.gimbal_angle_a),
                   load_field(status_.gimbal_angle_b));
  // Message 8 reports the orientation lock that RcControl stores in the status block.
  sink_.send_words(8, load_field(status_.orientation_locked), 0, 0);
}

void TelemetryDecoder::decode_recording(const uint8_t* packet, uint32_t now) {
  const uint8_t state = packet[11];
  const bool stopped = packet[50] != 0;
  store_field(status_.recording_state, state);
  store_field(status_.camera_flag_3, stopped);

  // Zeroing all three fields sends the next report through the first-report branch, so no duration
  // is measured across a stop.
  if (stopped) {
    store_field(status_.last_recording_state, 0);
    store_field(status_.recording_change_time, 0);
    store_field(status_.recording_time, 0);
    sink_.send_words(19, state, 1, 0);
    return;
  }
  // The first report after a stop (or a link change) only remembers the state.
  if (load_field(status_.last_recording_state) == 0) {
    store_field(status_.last_recording_state, state);
    return;
  }
  if (state != load_field(status_.last_recording_state)) {
    store_field(status_.last_recording_state, state);
    const uint32_t changed = load_field(status_.recording_change_time);
    // Unsigned subtraction gives the right difference across a clock wrap. For example, state 1
    // changed at 5000 ms and a change at 8000 ms stores 3000; state 0 stores 0. The time spans the
    // last two changes, not up to now.
    if (changed != 0) store_field(status_.recording_time, state * (now - changed));
    store_field(status_.recording_change_time, now);
  }
  // Sent in whole seconds, 3000 ms as 3, cut to 16 bits.
  sink_.send_words(19, state, 0, word(load_field(status_.recording_time) / 1000));
}

void TelemetryDecoder::decode_58_byte_report(const uint8_t* packet) {
  const uint8_t kind_byte = packet[11];
  // 0x85 gives kind 1, 0x86 kind 2, and any other byte 0.
  const uint8_t kind = kind_byte == 0x85 ? 1 : kind_byte == 0x86 ? 2 : 0;
  // A report with a zero divisor has no ratio; it is given as 0.
  const uint16_t divisor = get_le16(packet + 12);
  // For example, 50 at byte 14 over 200 at byte 12 gives 25.
  const int32_t ratio = divisor == 0 ? 0 : saturate_to_int32(static_cast<double>(get_le16(packet + 14)) / divisor * 100);
  // Kept as hundredths in an integer: 1.234 rounds to 123, stored below as 1.23 and sent as the
  // word 123.
  const int32_t value = saturate_to_int32(std::round(get_le_float(packet + 16) * 100.0f));
  const float f = get_le_float(packet + 24);
  const float g = get_le_float(packet + 28);
  const uint8_t bit = packet[32] & 1;

  store_field(status_.report58_bytes[3], (kind_byte >> 2) & 1);
  store_field(status_.report58_bytes[4], ratio);
  store_field(status_.report58_bytes[1], kind_byte & 1);
  store_field(status_.report58_bytes[2], kind);
  store_field(status_.report58_values[0], value * 0.01);
  store_field(status_.report58_values[1], static_cast<double>(f));
  store_field(status_.report58_values[2], static_cast<double>(g));
  store_field(status_.report58_flag, bit);
  // Written after every other field of this report.
  store_field(status_.report58_bytes[0], 1);

  sink_.send_bytes(16, bit, 0, 0, 0, 0, 0);
  sink_.send_words(20, kind, word(ratio), word(value));
  // f and g go out scaled by 10000 and cut to 16 bits; byte 42 is sent unchanged as the third
  // word.
  sink_.send_words(13, word(saturate_to_int32(f * 10000.0f)), word(saturate_to_int32(g * 10000.0f)), packet[42]);
}

void TelemetryDecoder::decode_mode(const uint8_t* packet) {
  const uint8_t mode = packet[15];
  store_field(status_.report_bytes[3], packet[11]);
  store_field(status_.report_bytes[4], packet[42]);
  store_field(status_.report_bytes[5], packet[13]);
  // RcControl reads this value: 0 makes its record switch take a photo, 1 starts and stops a
  // recording.
  store_field(status_.camera_mode, mode);
  copy_text(status_.camera_mode_name,
            field_or(find_camera_mode_code(mode), &CameraModeCode::name, ""));
  for (int i = 0; i < 3; ++i) store_field(status_.mode_report_words[i], get_le32(packet + 20 + 4 * i));
  store_field(status_.mode_report_value, get_le16(packet + 40));

  // Message 7: mode and byte 11, the three counters as raw bytes at 3 to 14, the word from byte 40
  // at 15 and 16, bytes 17 to 20 zero, then bytes 42, 13 and 44.
  uint8_t message[24] = {7, mode, packet[11]};
  std::memcpy(message + 3, packet + 20, 12);  // the three 32-bit counters
  std::memcpy(message + 15, packet + 40, 2);
  message[21] = packet[42];
  message[22] = packet[13];
  message[23] = packet[44];
  sink_.broadcast(message, sizeof message, kFlagMessage);
}

void TelemetryDecoder::decode_histogram(const uint8_t* packet, uint32_t now) {
  store_bytes(status_.histogram, packet + 11);
  store_field(status_.histogram_report_time, now);

  // Message 14 is the raw histogram bytes after the type byte.
  uint8_t message[1 + kHistogramSize] = {14};
  std::memcpy(message + 1, packet + 11, kHistogramSize);
  sink_.broadcast(message, sizeof message, kFlagMessage);
}

void TelemetryDecoder::decode_settings(const uint8_t* packet) {
  const uint8_t resolution_code = packet[24];
  // Each setting below is stored as its raw code plus the looked-up name or value, empty or zero
  // when the code has no row.
  const ResolutionCode* format = find_resolution_code(resolution_code);
  store_field(status_.resolution_code, resolution_code);
  copy_text(status_.resolution_name, field_or(format, &ResolutionCode::name, ""));
  store_field(status_.video_width, field_or(format, &ResolutionCode::width, 0));
  store_field(status_.video_height, field_or(format, &ResolutionCode::height, 0));

  const uint8_t frame_rate_code = packet[25];
  store_field(status_.frame_rate_code, frame_rate_code);
  store_field(status_.frame_rate, field_or(find_frame_rate_code(frame_rate_code), &FrameRateCode::frames_per_second, 0));

  const uint8_t white_balance_code = packet[34];
  store_field(status_.white_balance_code, white_balance_code);
  copy_text(status_.white_balance_name, field_or(find_white_balance_code(white_balance_code), &WhiteBalanceCode::name, ""));
  store_field(status_.settings_value_1, packet[35] * 100);

  const uint8_t photo_format_code = packet[23];
  store_field(status_.photo_format_code, photo_format_code);
  copy_text(status_.photo_format_name, field_or(find_photo_format_code(photo_format_code), &PhotoFormatCode::report_name, ""));

  // Hundredths: a word of 250 stores 2.5.
  store_field(status_.settings_value_2, get_le16(packet + 49) * 0.01);
  store_field(status_.settings_value_3, get_le16(packet + 54));

  const uint8_t iso_code = packet[16];
  store_field(status_.iso_code, iso_code);
  store_field(status_.iso, field_or(find_iso_code(iso_code), &IsoCode::iso, 0));

  store_field(status_.report_bytes[0], packet[67]);
  const uint8_t ev_code = packet[17];
  const double ev = field_or(find_ev_code(ev_code), &EvCode::ev, 0.0);
  store_field(status_.ev_code, ev_code);
  store_field(status_.ev, ev);

  const uint8_t colour_code = packet[42];
  store_field(status_.colour_code, colour_code);
  copy_text(status_.colour_name, field_or(find_colour_code(colour_code), &ColourCode::name, ""));
  const uint8_t exposure_mode = packet[31];
  store_field(status_.exposure_mode, exposure_mode);
  copy_text(status_.exposure_mode_name, field_or(find_exposure_mode_code(exposure_mode), &ExposureModeCode::report_name, ""));

  store_field(status_.settings_value_4, get_le24(packet + 13));
  const uint32_t shutter_code = get_le24(packet + 51);
  store_field(status_.shutter_code, shutter_code);
  copy_text(status_.shutter_text, shutter_text(shutter_code, ShutterFractionEnd::kBlank).text);

  store_field(status_.report_bytes[1], packet[21]);
  store_field(status_.report_bytes[2], packet[43]);

  // Message 2; bytes 3, 19 and 25 to 30 keep the zero from this initializer.
  uint8_t message[31] = {2};
  message[1] = exposure_mode;
  message[2] = packet[21];
  message[4] = colour_code;
  // EV in tenths as a signed byte, for example -2.0 gives -20, sent as 0xEC.
  message[5] = static_cast<uint8_t>(static_cast<int8_t>(ev * 10));
  message[6] = white_balance_code;
  message[7] = resolution_code;
  message[8] = frame_rate_code;
  message[9] = packet[35];
  std::memcpy(message + 10, packet + 54, 2);
  std::memcpy(message + 12, packet + 13, 3);
  message[15] = packet[67];
  message[16] = iso_code;
  std::memcpy(message + 17, packet + 49, 2);
  message[20] = packet[43];
  std::memcpy(message + 21, packet + 51, 3);
  message[24] = photo_format_code;
  sink_.broadcast(message, sizeof message, kFlagMessage);
}
