// The telemetry decoder on datagrams as usblink forwards them. Input: records
// of [flags][length u16][bytes]; flags bit 0 makes every 0x55 candidate's
// CRC-16 right (so the reports themselves get decoded), the other bits move
// the clock. Each datagram sits in a buffer of exactly its size.
#include <vector>

#include "camhub/camera/commands.h"
#include "camhub/camera/packet.h"
#include "camhub/camera/telemetry.h"
#include "common/little_endian.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/recording_port.h"
#include "tests/support/recording_sink.h"

namespace {

DiscardLog discard_log;

// Walks the datagram as the scanner does and writes each candidate's CRC-16.
void fix_checksums(std::vector<uint8_t>& datagram) {
  size_t position = 0;
  // Three bytes must remain: the 0x55 byte, a length byte and at least one more.
  while (position + 2 < datagram.size()) {
    if (datagram[position] != 0x55) {
      ++position;
      continue;
    }
    const uint8_t length = datagram[position + 1];
    // A candidate that runs past the end stops the walk. In a 20-byte datagram, 0x55 at offset 15
    // with length 8 reaches 23, so nothing from there on is rewritten.
    if (position + length > datagram.size()) return;
    // Candidates of 10 bytes or more get their CRC-16 over all but their last two bytes, stored
    // low byte first in those two. For length 13, bytes 0-10 are summed into bytes 11-12.
    if (length >= 10) {
      uint8_t* candidate = datagram.data() + position;
      put_le16(candidate + length - 2, camera_crc16(candidate, length - 2u));
    }
    // Length 0 steps one byte so the walk cannot stall. Lengths 1 to 9 skip their bytes unchanged.
    position += length == 0 ? 1 : length;
  }
}

void allow_camera_fields(StatusGuard& guard) {
  FUZZ_ALLOW(guard, gimbal_angle_c);
  FUZZ_ALLOW(guard, gimbal_angle_a);
  FUZZ_ALLOW(guard, gimbal_angle_b);
  FUZZ_ALLOW(guard, gimbal_flag);
  FUZZ_ALLOW(guard, camera_flag_1);
  FUZZ_ALLOW(guard, camera_value_1);
  FUZZ_ALLOW(guard, camera_flag_2);
  FUZZ_ALLOW(guard, recording_state);
  FUZZ_ALLOW(guard, camera_flag_3);
  FUZZ_ALLOW(guard, last_recording_state);
  FUZZ_ALLOW(guard, recording_change_time);
  FUZZ_ALLOW(guard, recording_time);
  FUZZ_ALLOW(guard, camera_mode);
  FUZZ_ALLOW(guard, camera_mode_name);
  FUZZ_ALLOW(guard, exposure_mode);
  FUZZ_ALLOW(guard, exposure_mode_name);
  FUZZ_ALLOW(guard, resolution_code);
  FUZZ_ALLOW(guard, resolution_name);
  FUZZ_ALLOW(guard, video_width);
  FUZZ_ALLOW(guard, video_height);
  FUZZ_ALLOW(guard, frame_rate_code);
  FUZZ_ALLOW(guard, frame_rate);
  FUZZ_ALLOW(guard, white_balance_code);
  FUZZ_ALLOW(guard, white_balance_name);
  FUZZ_ALLOW(guard, settings_value_1);
  FUZZ_ALLOW(guard, settings_value_2);
  FUZZ_ALLOW(guard, settings_value_3);
  FUZZ_ALLOW(guard, iso);
  FUZZ_ALLOW(guard, iso_code);
  FUZZ_ALLOW(guard, settings_value_4);
  FUZZ_ALLOW(guard, shutter_code);
  FUZZ_ALLOW(guard, shutter_text);
  FUZZ_ALLOW(guard, ev_code);
  FUZZ_ALLOW(guard, ev);
  FUZZ_ALLOW(guard, colour_code);
  FUZZ_ALLOW(guard, colour_name);
  FUZZ_ALLOW(guard, report_bytes);
  FUZZ_ALLOW(guard, mode_report_words);
  FUZZ_ALLOW(guard, mode_report_value);
  FUZZ_ALLOW(guard, photo_format_code);
  FUZZ_ALLOW(guard, photo_format_name);
  FUZZ_ALLOW(guard, report58_bytes);
  FUZZ_ALLOW(guard, report58_values);
  FUZZ_ALLOW(guard, report58_flag);
  FUZZ_ALLOW(guard, tracking_rect);
  FUZZ_ALLOW(guard, tracking_report_time);
  FUZZ_ALLOW(guard, tracking_active);
  FUZZ_ALLOW(guard, histogram);
  FUZZ_ALLOW(guard, histogram_report_time);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once and kept across runs, so each run starts with reset.
  static StatusGuard guard = [] {
    StatusGuard made;
    allow_camera_fields(made);
    return made;
  }();
  guard.reset();
  StatusBlock& status = guard.block;
  // The texts start empty, so each must still end inside its field afterwards.
  for (char* text : {status.camera_mode_name, status.exposure_mode_name, status.resolution_name,
                     status.white_balance_name, status.shutter_text, status.colour_name, status.photo_format_name}) {
    text[0] = '\0';
  }
  // The snapshot comes after the texts are cleared, so the final check compares against the
  // cleared texts.
  guard.snapshot();

  RecordingSink sink;
  RecordingPort port;
  CameraLink link{port};
  // The callback handed to CameraCommands ignores its argument.
  CameraCommands commands{link, [](uint32_t) {}};
  TelemetryDecoder decoder{status, sink, commands};

  FuzzInput input(data, size);
  // Time only moves forward. Each record adds (flags >> 1) * 37, at most 127 * 37 = 4699. Flags
  // 0x05 fixes checksums and adds 74.
  uint32_t now = 100000;
  while (!input.empty()) {
    const uint8_t flags = input.byte();
    const auto [bytes, length] = input.bytes(input.le16());
    // The copy lets fix_checksums rewrite bytes without touching the fuzzer's input.
    std::vector<uint8_t> datagram(bytes, bytes + length);
    if (flags & 1) fix_checksums(datagram);
    now += (flags >> 1) * 37u;
    decoder.scan_datagram(datagram.data(), datagram.size(), now);
  }

  guard.check();
  FUZZ_CHECK(terminated(status.camera_mode_name));
  FUZZ_CHECK(terminated(status.exposure_mode_name));
  FUZZ_CHECK(terminated(status.resolution_name));
  FUZZ_CHECK(terminated(status.white_balance_name));
  FUZZ_CHECK(terminated(status.shutter_text));
  FUZZ_CHECK(terminated(status.colour_name));
  FUZZ_CHECK(terminated(status.photo_format_name));
  // Every message the decoder passed to the sink must carry a payload.
  for (const RecordedMessage& message : sink.messages()) FUZZ_CHECK(!message.payload.empty());
  return 0;
}
