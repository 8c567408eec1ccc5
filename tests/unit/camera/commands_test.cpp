/*
 * Checks CameraCommands by driving it through a CameraLink over a RecordingPort. The table gives,
 * for each call, the packets expected and the exact stderr text, and one test runs each case on
 * fresh objects, parses every sent datagram with parse_camera_packet and compares fields and
 * payload. A second test checks the focus-point pause through the sleep callback the commands
 * receive. Expected multi-byte numbers are little-endian, as the speed and float cases show.
 */
#include "camhub/camera/commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "wire/camera_wire.h"
#include "tests/support/recording_port.h"
#include "tests/support/log_capture.h"

namespace {

// Every log line of this test program is read here, not on the terminal.
LogCapture log_lines;

using Bytes = std::vector<uint8_t>;

// One expected packet: addressing, command and payload.
struct Sent {
  // Compared field by field against the parsed packet; version and sequence are checked by the
  // loop, not stored here.
  uint8_t sender;
  uint8_t receiver;
  uint8_t command_type;
  uint8_t command_set;
  uint8_t command_id;
  // Exact bytes after the header. For example, custom white balance 5600 gives (5600 - 2000) / 100
  // + 20 = 56 = 0x38, and 25600 gives 256, which wraps to 0x00 in one byte; 1950 expects 0x14, so
  // -50 / 100 counts as 0 there.
  Bytes payload;
};
// Camera packet with the fixed receiver, type and set filled in, so a case lists only the id and
// payload; the sender defaults to 0x02, and photo/video mode pass 0x09.
Sent cam(uint8_t id, Bytes payload, uint8_t sender = 0x02) { return {sender, 0x01, 0x40, 0x02, id, payload}; }
// Gimbal packet built the same way; calibrate's middle packet passes both sender 0x09 and type
// 0x20, and the other gimbal packets keep the defaults.
Sent gim(uint8_t id, Bytes payload, uint8_t sender = 0x02, uint8_t type = 0x40) {
  return {sender, 0x04, type, 0x04, id, payload};
}

// One row: what to call on CameraCommands, the packets it must send in order and the full stderr
// text it must write.
struct BuilderCase {
  const char* name;
  // A captureless lambda, so it converts to this plain function pointer.
  void (*call)(CameraCommands&);
  // Empty when the call must send nothing, as for ev 0.5, mode FPV in capitals or custom white
  // balance 1900.
  std::vector<Sent> packets;
  // Whole stderr text with each line's newline; a call may log and still send nothing, as with wb
  // custom 1900, or send and log nothing, as with ev 3.0 or reset.
  const char* log;
};

const BuilderCase kBuilderCases[] = {
    // Gimbal speeds: x1000, truncated, held within the signed 16-bit range,
    // order pan dutch tilt.
    {"speed", [](CameraCommands& c) { c.gimbal_speed(1.0, -0.5, 0.0); },
     {gim(0x0C, {0xE8, 0x03, 0x00, 0x00, 0x0C, 0xFE, 0x90})}, ""},
    {"speed dutch", [](CameraCommands& c) { c.gimbal_speed(0.0, 0.0, 0.0019); },
     {gim(0x0C, {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x90})}, ""},
    {"speed at the 16-bit ends", [](CameraCommands& c) { c.gimbal_speed(32.767, -32.768, 0.0); },
     {gim(0x0C, {0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80, 0x90})}, ""},
    {"speed beyond 16 bits saturates", [](CameraCommands& c) { c.gimbal_speed(32.768, -40.0, 0.0); },
     {gim(0x0C, {0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80, 0x90})}, ""},
    {"speed beyond 32 bits saturates", [](CameraCommands& c) { c.gimbal_speed(1e10, -1e10, NAN); },
     {gim(0x0C, {0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80, 0x90})}, ""},
    {"speed raw", [](CameraCommands& c) { c.gimbal_speed_raw(70000, -1, -70000); },
     {gim(0x0C, {0xFF, 0x7F, 0x00, 0x80, 0xFF, 0xFF, 0x90})}, ""},
    {"center", [](CameraCommands& c) { c.gimbal_center(); }, {gim(0x4C, {0xFE, 0x08})},
     "Gimbal set center position\n"},
    {"next position", [](CameraCommands& c) { c.gimbal_next_position(); }, {gim(0x4C, {0xFE, 0x09})},
     "Gimbal set next position\n"},
    {"mode tiltlocked", [](CameraCommands& c) { c.gimbal_set_mode("tiltlocked"); },
     {gim(0x4C, {0x02, 0x00}), gim(0x50, {0x00, 0x04, 0x01, 0x01})}, "Gimbal set mode tiltlocked\n"},
    {"mode fpv", [](CameraCommands& c) { c.gimbal_set_mode("fpv"); },
     {gim(0x4C, {0x01, 0x00}), gim(0x50, {0x00, 0x04, 0x01, 0x00})}, "Gimbal set mode fpv\n"},
    {"mode follow", [](CameraCommands& c) { c.gimbal_set_mode("follow"); },
     {gim(0x4C, {0x02, 0x00}), gim(0x50, {0x00, 0x04, 0x01, 0x00})}, "Gimbal set mode follow\n"},
    {"mode in capitals", [](CameraCommands& c) { c.gimbal_set_mode("FPV"); }, {}, "Gimbal set mode FPV\n"},
    {"follow slow", [](CameraCommands& c) { c.gimbal_set_follow_speed("slow"); },
     {gim(0x50, {0x00, 0x05, 0x01, 0x02})}, "Gimbal set follow mode slow\n"},
    {"follow other", [](CameraCommands& c) { c.gimbal_set_follow_speed(""); },
     {gim(0x50, {0x00, 0x05, 0x01, 0x00})}, "Gimbal set follow mode \n"},
    {"calibrate", [](CameraCommands& c) { c.gimbal_calibrate(); },
     {gim(0x07, {0x00}), gim(0x01, {0x00, 0x04, 0x00, 0x04, 0x00, 0x04, 0x80, 0x00}, 0x09, 0x20), gim(0x08, {})},
     "Gimbal calibrate\n"},

    // Tracking.
    {"tracking start", [](CameraCommands& c) { c.camera_tracking_start(0.5f, 0.5f, 0.1f, 0.2f); },
     {cam(0xA6, Bytes(21, 0x00)),
      cam(0xA6, {0x01, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0xCD, 0xCC, 0xCC,
                 0x3D, 0xCD, 0xCC, 0x4C, 0x3E})},
     "Stop tracking\nStart tracking 0.5 0.5 0.1 0.2\n"},
    {"tracking stop", [](CameraCommands& c) { c.camera_tracking_stop(); }, {cam(0xA6, Bytes(21, 0x00))},
     "Stop tracking\n"},

    // Triggers and modes.
    {"record start", [](CameraCommands& c) { c.camera_record(5); }, {cam(0x02, {0x01})}, "Record start\n"},
    {"record stop", [](CameraCommands& c) { c.camera_record(0); }, {cam(0x02, {0x00})}, "Record stop\n"},
    {"shot", [](CameraCommands& c) { c.camera_shot(); }, {cam(0x01, {0x01})}, "Camera shot\n"},
    {"mode photo", [](CameraCommands& c) { c.camera_set_mode(0); }, {cam(0x10, {0x00}, 0x09)},
     "Camera set mode photo\n"},
    {"mode video", [](CameraCommands& c) { c.camera_set_mode(1); }, {cam(0x10, {0x01}, 0x09)},
     "Camera set mode video\n"},
    {"mode other", [](CameraCommands& c) { c.camera_set_mode(2); }, {}, ""},

    // Exposure compensation: exact doubles only, no log line.
    {"ev 0.0", [](CameraCommands& c) { c.camera_set_ev(0.0); }, {cam(0x2E, {0x10})}, ""},
    {"ev 3.0", [](CameraCommands& c) { c.camera_set_ev(3.0); }, {cam(0x2E, {0x19})}, ""},
    {"ev -3.0", [](CameraCommands& c) { c.camera_set_ev(-3.0); }, {cam(0x2E, {0x07})}, ""},
    {"ev -0.7", [](CameraCommands& c) { c.camera_set_ev(-0.7); }, {cam(0x2E, {0x0E})}, ""},
    {"ev 0.5", [](CameraCommands& c) { c.camera_set_ev(0.5); }, {}, ""},
    {"ev 2.6666", [](CameraCommands& c) { c.camera_set_ev(2.6666); }, {}, ""},

    // ISO.
    {"iso 100", [](CameraCommands& c) { c.camera_set_iso(100); }, {cam(0x2A, {0x03})}, "Camera set iso 100\n"},
    {"iso 6400", [](CameraCommands& c) { c.camera_set_iso(6400); }, {cam(0x2A, {0x09})}, "Camera set iso 6400\n"},
    {"iso auto", [](CameraCommands& c) { c.camera_set_iso(0); }, {cam(0x2A, {0x00})}, "Camera set iso 0\n"},
    {"iso 12800", [](CameraCommands& c) { c.camera_set_iso(12800); }, {cam(0x2A, {0x00})},
     "Camera set iso 12800\n"},

    // Shutter: whole part (bit 15 for fractions 1/N), then the decimals.
    {"shutter 3.2s", [](CameraCommands& c) { c.camera_set_shutter("3.2s"); }, {cam(0x28, {0x01, 0x03, 0x00, 0x02})},
     "Camera set shutter 3.2s\n"},
    {"shutter 30s", [](CameraCommands& c) { c.camera_set_shutter("30s"); }, {cam(0x28, {0x01, 0x1E, 0x00, 0x00})},
     "Camera set shutter 30s\n"},
    {"shutter 1s", [](CameraCommands& c) { c.camera_set_shutter("1s"); }, {cam(0x28, {0x01, 0x01, 0x00, 0x00})},
     "Camera set shutter 1s\n"},
    {"shutter 1.67", [](CameraCommands& c) { c.camera_set_shutter("1.67"); }, {cam(0x28, {0x01, 0x01, 0x80, 0x43})},
     "Camera set shutter 1.67\n"},
    {"shutter 12.5", [](CameraCommands& c) { c.camera_set_shutter("12.5"); }, {cam(0x28, {0x01, 0x0C, 0x80, 0x05})},
     "Camera set shutter 12.5\n"},
    {"shutter 8000", [](CameraCommands& c) { c.camera_set_shutter("8000"); }, {cam(0x28, {0x01, 0x40, 0x9F, 0x00})},
     "Camera set shutter 8000\n"},
    {"shutter 1/250", [](CameraCommands& c) { c.camera_set_shutter("1/250"); },
     {cam(0x28, {0x01, 0x00, 0x00, 0x00})}, "Camera set shutter 1/250\n"},
    {"shutter 250", [](CameraCommands& c) { c.camera_set_shutter("250"); }, {cam(0x28, {0x01, 0x00, 0x00, 0x00})},
     "Camera set shutter 250\n"},

    // Aperture: f-number x100, truncated.
    {"aperture 2.8 via single precision", [](CameraCommands& c) { c.camera_set_aperture(double{2.8f}); },
     {cam(0x26, {0x17, 0x01})}, "Camera set aperture 2.80\n"},
    {"aperture 2.0", [](CameraCommands& c) { c.camera_set_aperture(2.0); }, {cam(0x26, {0xC8, 0x00})},
     "Camera set aperture 2.00\n"},
    {"aperture nan", [](CameraCommands& c) { c.camera_set_aperture(NAN); }, {cam(0x26, {0x00, 0x00})},
     "Camera set aperture nan\n"},

    {"video mode manual", [](CameraCommands& c) { c.camera_set_video_mode("manual"); }, {cam(0x1E, {0x04, 0x00})},
     "Camera set video mode manual\n"},
    {"video mode auto", [](CameraCommands& c) { c.camera_set_video_mode("auto"); }, {cam(0x1E, {0x01, 0x00})},
     "Camera set video mode auto\n"},
    {"video mode unknown", [](CameraCommands& c) { c.camera_set_video_mode("Manual"); }, {},
     "Camera set video mode Manual\n"},

    // White balance, custom temperatures: (T - 2000) / 100 + 20, nothing below 1950.
    {"wb auto", [](CameraCommands& c) { c.camera_set_wb("auto", nullptr); }, {cam(0x2C, {0x00, 0x44})},
     "Camera set WB auto\n"},
    {"wb neon", [](CameraCommands& c) { c.camera_set_wb("neon", "5600"); }, {cam(0x2C, {0x05, 0x19})},
     "Camera set WB neon\n"},
    {"wb unknown", [](CameraCommands& c) { c.camera_set_wb("daylight", nullptr); }, {}, "Camera set WB daylight\n"},
    {"wb custom 5600", [](CameraCommands& c) { c.camera_set_wb("custom", "5600"); }, {cam(0x2C, {0x06, 0x38})},
     "Camera set WB custom\nCamera set WB temperature 5600\n"},
    {"wb custom 1950", [](CameraCommands& c) { c.camera_set_wb("custom", "1950"); }, {cam(0x2C, {0x06, 0x14})},
     "Camera set WB custom\nCamera set WB temperature 1950\n"},
    {"wb custom 1900", [](CameraCommands& c) { c.camera_set_wb("custom", "1900"); }, {},
     "Camera set WB custom\nCamera set WB temperature 1900\n"},
    {"wb custom 25600 wraps the byte", [](CameraCommands& c) { c.camera_set_wb("custom", "25600"); },
     {cam(0x2C, {0x06, 0x00})}, "Camera set WB custom\nCamera set WB temperature 25600\n"},
    {"wb custom lowest number", [](CameraCommands& c) { c.camera_set_wb("custom", "-99999999999"); }, {},
     "Camera set WB custom\nCamera set WB temperature -99999999999\n"},
    {"wb custom empty text", [](CameraCommands& c) { c.camera_set_wb("custom", ""); }, {},
     "Camera set WB custom\nCamera set WB temperature \n"},
    {"wb custom without temperature", [](CameraCommands& c) { c.camera_set_wb("custom", nullptr); }, {},
     "Camera set WB custom\n"},

    {"color d-log", [](CameraCommands& c) { c.camera_set_color("d-log"); }, {cam(0x42, {0x17})},
     "set color d-log\n"},
    {"color d-clike", [](CameraCommands& c) { c.camera_set_color("d-clike"); }, {cam(0x42, {0x34})},
     "set color d-clike\n"},
    {"color black white", [](CameraCommands& c) { c.camera_set_color("black white"); }, {cam(0x42, {0x04})},
     "set color black white\n"},
    {"color unknown", [](CameraCommands& c) { c.camera_set_color("sepia"); }, {cam(0x42, {0x00})},
     "set color sepia\n"},

    {"resolution 1920x1080@120", [](CameraCommands& c) { c.camera_set_video_resolution(1920, 1080, 120); },
     {cam(0x18, {0x0A, 0x07, 0x00, 0x00, 0x00}), cam(0xAF, {0x0A, 0x07})},
     "Camera set video resolution 1920x1080@120\n"},
    {"resolution 4096x2160@25", [](CameraCommands& c) { c.camera_set_video_resolution(4096, 2160, 25); },
     {cam(0x18, {0x16, 0x02, 0x00, 0x00, 0x00}), cam(0xAF, {0x16, 0x02})},
     "Camera set video resolution 4096x2160@25\n"},
    {"resolution 640x480@15", [](CameraCommands& c) { c.camera_set_video_resolution(640, 480, 15); },
     {cam(0x18, {0x00, 0x00, 0x00, 0x00, 0x00}), cam(0xAF, {0x00, 0x00})},
     "Camera set video resolution 640x480@15\n"},

    {"histogram on", [](CameraCommands& c) { c.camera_histogram(1); }, {cam(0x60, {0x01})},
     "Camera histogram enable\n"},
    {"histogram off", [](CameraCommands& c) { c.camera_histogram(0); }, {cam(0x60, {0x00})},
     "Camera histogram disable\n"},
    {"aspect 16:9", [](CameraCommands& c) { c.camera_set_aspect("16:9"); }, {cam(0x12, {0x00, 0x01})},
     "Camera set image aspect ratio 16:9\n"},
    {"aspect 4:3", [](CameraCommands& c) { c.camera_set_aspect("4:3"); }, {cam(0x12, {0x00, 0x00})},
     "Camera set image aspect ratio 4:3\n"},
    {"aspect unknown", [](CameraCommands& c) { c.camera_set_aspect("21:9"); }, {},
     "Camera set image aspect ratio 21:9\n"},
    {"antiflicker 50", [](CameraCommands& c) { c.camera_set_antiflicker("50"); }, {cam(0x46, {0x01})},
     "Camera set anti-flicker 50\n"},
    {"antiflicker 60", [](CameraCommands& c) { c.camera_set_antiflicker("60"); }, {cam(0x46, {0x02})},
     "Camera set anti-flicker 60\n"},
    {"antiflicker other", [](CameraCommands& c) { c.camera_set_antiflicker("auto"); }, {cam(0x46, {0x00})},
     "Camera set anti-flicker auto\n"},
    {"shot mode raw", [](CameraCommands& c) { c.camera_set_shot_mode("raw"); }, {cam(0x16, {0x00})},
     "Camera set shot mode raw\n"},
    {"shot mode jpg+raw", [](CameraCommands& c) { c.camera_set_shot_mode("jpg+raw"); }, {cam(0x16, {0x02})},
     "Camera set shot mode jpg+raw\n"},
    {"shot mode unknown", [](CameraCommands& c) { c.camera_set_shot_mode("png"); }, {},
     "Camera set shot mode png\n"},
    {"focus afc", [](CameraCommands& c) { c.camera_set_focus_type("afc"); }, {cam(0x24, {0x02})},
     "Camera set focus type afc\n"},
    {"focus unknown", [](CameraCommands& c) { c.camera_set_focus_type("mf"); }, {}, "Camera set focus type mf\n"},
    {"focus point", [](CameraCommands& c) { c.camera_set_focus_point(0.25f, 0.75f); },
     {cam(0x24, {0x01}), cam(0x30, {0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x40, 0x3F})},
     "Camera set focus type afs\nCamera set focus point 0.250000,0.750000\n"},

    {"ae lock", [](CameraCommands& c) { c.camera_ae_lock(1); }, {cam(0x68, {0x01})},
     "Camera set auto exposure lock to 1\n"},
    {"exposure center", [](CameraCommands& c) { c.camera_exposure_center(); }, {cam(0x22, {0x00})},
     "Camera set exposure to center\n"},
    {"exposure point", [](CameraCommands& c) { c.camera_exposure_point(44); }, {cam(0x32, {0x2C})},
     "Camera set exposure point 44\n"},
    {"reset", [](CameraCommands& c) { c.camera_reset(); }, {cam(0x78, {0x00})}, ""},
    {"format", [](CameraCommands& c) { c.camera_format_sd(); }, {cam(0x72, {})}, "Format microSD card\n"},
    {"orientation lock", [](CameraCommands& c) { c.set_orientation_lock(1); }, {}, "Set orientation lock\n"},
    {"orientation unlock", [](CameraCommands& c) { c.set_orientation_lock(0); }, {}, "Set orientation unlock\n"},
};

// Each case builds its own port, link and commands, so no packet or link state carries over from
// an earlier case.
TEST(CameraCommands, BuildPacketsAndLogLines) {
  for (const auto& c : kBuilderCases) {
    RecordingPort port;
    CameraLink link(port);
    // The pause callback does nothing here; only the second test looks at pauses.
    CameraCommands commands(link, [](uint32_t) {});

    // Drops stderr text left by earlier cases, so the comparison below sees only this call's
    // lines.
    log_lines.take_err();
    c.call(commands);
    // Exact match, so an extra or missing newline fails the case.
    EXPECT_EQ(log_lines.take_err(), c.log) << c.name;

    // sent() returns a copy, taken once so the loop reads a stable list.
    const auto sent = port.sent();
    // ASSERT returns from the whole test, so a count mismatch skips every later case; c.name says
    // which case stopped it.
    ASSERT_EQ(sent.size(), c.packets.size()) << c.name;
    // Walks the sent list in step with the expected list. For tracking start, index 0 must be the
    // stop packet of 21 zero bytes and index 1 the start packet, matching its two log lines.
    for (size_t i = 0; i < sent.size(); ++i) {
      const auto packet = parse_camera_packet(sent[i]);
      // A datagram that parse_camera_packet rejects also ends the test, since the field checks
      // below would read an empty optional.
      ASSERT_TRUE(packet.has_value()) << c.name << " packet " << i << " is not well framed";
      const Sent& want = c.packets[i];
      EXPECT_EQ(packet->version, 1) << c.name;
      // Expects the fresh link to number a case's packets 0, 1, 2 in send order.
      EXPECT_EQ(packet->sequence, i) << c.name;
      EXPECT_EQ(packet->sender, want.sender) << c.name;
      EXPECT_EQ(packet->receiver, want.receiver) << c.name;
      EXPECT_EQ(packet->command_type, want.command_type) << c.name;
      // Set and id together pick the command; the expected values come from cam() or gim().
      EXPECT_EQ(packet->command_set, want.command_set) << c.name;
      EXPECT_EQ(packet->command_id, want.command_id) << c.name;
      // Compared byte for byte, so a length difference fails as well. For example, shutter 8000
      // without an s sets bit 15: 0x8000 | 8000 = 0x9F40, sent as 40 9F.
      EXPECT_EQ(packet->payload, want.payload) << c.name << " packet " << i;
    }
  }
}

// Checks when the pause falls, not only that it happens: the callback records each requested
// duration together with how many packets had been sent by then.
TEST(CameraCommands, FocusPointPausesBetweenItsTwoPackets) {
  RecordingPort port;
  CameraLink link(port);
  std::vector<std::pair<uint32_t, size_t>> pauses;  // duration, packets sent before it
  // Records the duration and the number of packets sent so far for every pause the commands ask
  // for.
  CameraCommands commands(link, [&](uint32_t ms) { pauses.emplace_back(ms, port.sent().size()); });

  // Drains stderr before and after, so the focus log lines neither mix into this check nor reach a
  // later test.
  log_lines.take_err();
  commands.camera_set_focus_point(0.5f, 0.5f);
  log_lines.take_err();

  // One pause of 20 ms, taken after the first packet and before the second; a second pause, or one
  // taken earlier, would change the list.
  EXPECT_EQ(pauses, (std::vector<std::pair<uint32_t, size_t>>{{20, 1}}));
  EXPECT_EQ(port.sent().size(), 2u);
}

}  // namespace
