/*
 * Feeds JSON command strings through a CameraDispatcher wired to a recording port. For each
 * command it checks three results: the camera packets that reach the port, the log text captured
 * from stderr, and the pauses requested between packets. Each case gets a fresh DispatcherFixture,
 * so sequence numbers, pauses and status all start from zero. A table test covers the command
 * vocabulary and its look-up rules. A second test reads the commanded gimbal speed back from
 * GimbalSpeedState after position requests, and a third checks how the normal and selfie positions
 * depend on the gimbal angle in the status block.
 */
#include "camhub/camera/dispatcher.h"

#include <gtest/gtest.h>

#include <vector>

#include "wire/camera_wire.h"
#include "tests/support/recording_port.h"
#include "tests/support/log_capture.h"

namespace {

// Every log line of this test program is read here, not on the terminal.
LogCapture log_lines;

using Bytes = std::vector<uint8_t>;

// One expected packet, compared field by field with what parse_camera_packet reads from the bytes
// the port recorded.
struct Sent {
  uint8_t command_set;  // 0x02 camera, 0x04 gimbal
  uint8_t command_id;
  Bytes payload;
};

// Members are constructed in declaration order, so port, link, commands and gimbal must stay above
// the members that take them by reference. Moving GimbalSpeedState or CameraDispatcher above their
// inputs would hand them unconstructed objects.
struct DispatcherFixture {
  StatusBlock status{};
  ConfigRecord config{};
  RecordingPort port;
  CameraLink link{port};
  // Both the command layer and the dispatcher append here, so a case's expected pauses list both
  // sources in the order they were requested.
  std::vector<uint32_t> pauses;
  CameraCommands commands{link, [this](uint32_t ms) { pauses.push_back(ms); }};
  GimbalSpeedState gimbal{commands, config, status};
  TrackingRestore tracking_restore;
  CameraDispatcher dispatcher{commands, gimbal, status, tracking_restore,
                              [this](uint32_t ms) { pauses.push_back(ms); }};

  // Dispatches and returns the log; packets stay in port.
  std::string dispatch(const char* json) {
    // Empties the capture first, so the returned text holds only the lines written by this one
    // dispatch.
    log_lines.take_err();
    dispatcher.dispatch_camera_command(JsonCommand(json));
    return log_lines.take_err();
  }
};

// An empty packet list, empty log and empty pauses together mean the command was rejected without
// any visible effect.
struct DispatchCase {
  const char* json;
  std::vector<Sent> packets;
  const char* log;
  std::vector<uint32_t> pauses;
};

// The iso cases show the value mapping: "400" goes out as payload 0x05 and "auto" as 0x00, while
// "500" and the JSON number 400 send nothing. Some commands log without sending (gimbal mode
// "FPV", wb custom without value1, orientation lock), and some send without logging (ev,
// resetcamera); ev without a param still sends 0x10. Focus point and tracking start carry
// little-endian IEEE-754 floats, where 0.5 is 00 00 00 3F and 0.25 is 00 00 80 3E. Tracking start
// is always preceded by a stop packet of 21 zero bytes.
const DispatchCase kDispatchCases[] = {
    // Look-up rules: names without regard to case, values exactly.
    {R"({"cmd":"iso","param":"400"})", {{0x02, 0x2A, {0x05}}}, "Camera set iso 400\n", {}},
    {R"({"cmd":"iso","param":"auto"})", {{0x02, 0x2A, {0x00}}}, "Camera set iso 0\n", {}},
    {R"({"cmd":"iso","param":"500"})", {}, "", {}},
    {R"({"cmd":"iso","param":400})", {}, "", {}},
    {R"({"CMD":"shot"})", {{0x02, 0x01, {0x01}}}, "Camera shot\n", {}},
    {R"({"Cmd":"record","PARAM":"start"})", {{0x02, 0x02, {0x01}}}, "Record start\n", {}},
    {R"({"cmd":"SHOT"})", {}, "", {}},
    {R"({"cmd":"record","param":"Start"})", {}, "", {}},
    {"not json", {}, "", {}},
    {"{}", {}, "", {}},
    {"", {}, "", {}},
    {R"({"cmd":5,"param":"start"})", {}, "", {}},
    {R"({"cmd":"configrequest"})", {}, "", {}},

    // Colour goes out twice, with consecutive sequence numbers.
    {R"({"cmd":"color","param":"d-log"})", {{0x02, 0x42, {0x17}}, {0x02, 0x42, {0x17}}},
     "set color d-log\nset color d-log\n", {}},
    {R"({"cmd":"color"})", {{0x02, 0x42, {0x00}}, {0x02, 0x42, {0x00}}}, "set color \nset color \n", {}},

    {R"({"cmd":"camera","param":"mode","value1":"video"})", {{0x02, 0x10, {0x01}}}, "Camera set mode video\n", {}},
    {R"({"cmd":"camera","param":"mode","value1":"photo"})", {{0x02, 0x10, {0x00}}}, "Camera set mode photo\n", {}},
    {R"({"cmd":"camera","param":"mode"})", {}, "", {}},
    {R"({"cmd":"camera","param":"mode","value1":"play"})", {}, "", {}},  // reported, never set
    {R"({"cmd":"horizont","param":"calibrate"})",
     {{0x04, 0x07, {0x00}}, {0x04, 0x01, {0x00, 0x04, 0x00, 0x04, 0x00, 0x04, 0x80, 0x00}}, {0x04, 0x08, {}}},
     "Gimbal calibrate\n", {}},

    // Exposure: the pauses sit between the packets.
    {R"({"cmd":"exposure","param":"point","value1":"300"})",
     {{0x02, 0x68, {0x00}}, {0x02, 0x32, {0x2C}}, {0x02, 0x68, {0x01}}},
     "Camera set auto exposure lock to 0\nCamera set exposure point 44\nCamera set auto exposure lock to 1\n",
     {100, 100}},
    {R"({"cmd":"exposure","param":"center"})", {{0x02, 0x68, {0x00}}, {0x02, 0x22, {0x00}}},
     "Camera set auto exposure lock to 0\nCamera set exposure to center\n", {100}},
    {R"({"cmd":"exposure","param":"auto","value1":"lock"})", {{0x02, 0x68, {0x01}}},
     "Camera set auto exposure lock to 1\n", {}},
    {R"({"cmd":"exposure","param":"auto","value1":"unlock"})", {{0x02, 0x68, {0x00}}},
     "Camera set auto exposure lock to 0\n", {}},

    {R"({"cmd":"focus","param":"type","value1":"afc"})", {{0x02, 0x24, {0x02}}}, "Camera set focus type afc\n", {}},
    {R"({"cmd":"focus","param":"point","value1":"0.5","value2":"0.25"})",
     {{0x02, 0x24, {0x01}}, {0x02, 0x30, {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3E}}},
     "Camera set focus type afs\nCamera set focus point 0.500000,0.250000\n", {20}},

    {R"({"cmd":"gimbal","param":"mode","value1":"fpv"})", {{0x04, 0x4C, {0x01, 0x00}}, {0x04, 0x50, {0x00, 0x04, 0x01, 0x00}}},
     "Gimbal set mode fpv\n", {}},
    {R"({"cmd":"gimbal","param":"mode","value1":"FPV"})", {}, "Gimbal set mode FPV\n", {}},
    {R"({"cmd":"gimbal","param":"follow","value1":"slow"})", {{0x04, 0x50, {0x00, 0x05, 0x01, 0x02}}},
     "Gimbal set follow mode slow\n", {}},

    // Tracking start needs all four numbers.
    {R"({"cmd":"tracking","param":"start","value1":"0.5","value2":"0.5","value3":"0.1","value4":"0.2"})",
     {{0x02, 0xA6, Bytes(21, 0x00)},
      {0x02, 0xA6, {0x01, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0xCD, 0xCC, 0xCC,
                    0x3D, 0xCD, 0xCC, 0x4C, 0x3E}}},
     "Stop tracking\nStart tracking 0.5 0.5 0.1 0.2\n", {}},
    {R"({"cmd":"tracking","param":"start","value1":"0.5","value2":"0.5","value3":"0.1"})", {}, "", {}},
    {R"({"cmd":"tracking","param":"stop"})", {{0x02, 0xA6, Bytes(21, 0x00)}}, "Stop tracking\n", {}},

    {R"({"cmd":"wb","param":"custom","value1":"5600"})", {{0x02, 0x2C, {0x06, 0x38}}},
     "Camera set WB custom\nCamera set WB temperature 5600\n", {}},
    {R"({"cmd":"wb","param":"custom"})", {}, "Camera set WB custom\n", {}},
    {R"({"cmd":"wb","param":"sunny"})", {{0x02, 0x2C, {0x01, 0x30}}}, "Camera set WB sunny\n", {}},
    {R"({"cmd":"shotmode","param":"jpg"})", {{0x02, 0x16, {0x01}}}, "Camera set shot mode jpg\n", {}},
    {R"({"cmd":"record","param":"stop"})", {{0x02, 0x02, {0x00}}}, "Record stop\n", {}},
    {R"({"cmd":"hystogram","param":"1"})", {{0x02, 0x60, {0x01}}}, "Camera histogram enable\n", {}},
    {R"({"cmd":"hystogram","param":"off"})", {{0x02, 0x60, {0x00}}}, "Camera histogram disable\n", {}},
    {R"({"cmd":"video_mode","param":"shutter"})", {{0x02, 0x1E, {0x02, 0x00}}}, "Camera set video mode shutter\n",
     {}},
    {R"({"cmd":"shutter","param":"1/250"})", {{0x02, 0x28, {0x01, 0x00, 0x00, 0x00}}},
     "Camera set shutter 1/250\n", {}},
    {R"({"cmd":"aperture","param":"2.8"})", {{0x02, 0x26, {0x17, 0x01}}}, "Camera set aperture 2.80\n", {}},
    {R"({"cmd":"ev"})", {{0x02, 0x2E, {0x10}}}, "", {}},
    {R"({"cmd":"ev","param":"-0.3"})", {{0x02, 0x2E, {0x0F}}}, "", {}},
    {R"({"cmd":"ev","param":"0.5"})", {}, "", {}},
    {R"({"cmd":"video_resolution","param":"1920x1080@120"})",
     {{0x02, 0x18, {0x0A, 0x07, 0x00, 0x00, 0x00}}, {0x02, 0xAF, {0x0A, 0x07}}},
     "Camera set video resolution 1920x1080@120\n", {}},
    {R"({"cmd":"video_resolution","param":"2704x1520@24"})",
     {{0x02, 0x18, {0x18, 0x01, 0x00, 0x00, 0x00}}, {0x02, 0xAF, {0x18, 0x01}}},
     "Camera set video resolution 2704x1520@24\n", {}},
    {R"({"cmd":"video_resolution","param":"1920x1080@100"})", {}, "", {}},
    {R"({"cmd":"video_aspect","param":"16:9"})", {{0x02, 0x12, {0x00, 0x01}}},
     "Camera set image aspect ratio 16:9\n", {}},
    {R"({"cmd":"antiflicker","param":"60"})", {{0x02, 0x46, {0x02}}}, "Camera set anti-flicker 60\n", {}},
    {R"({"cmd":"formatmicrosd"})", {{0x02, 0x72, {}}}, "Format microSD card\n", {}},
    {R"({"cmd":"resetcamera"})", {{0x02, 0x78, {0x00}}}, "", {}},
    {R"({"cmd":"orientation","param":"lock"})", {}, "Set orientation lock\n", {}},
};

// Each packet's sequence is compared with its index, which holds only because each fixture's link
// starts counting at zero.
TEST(CameraDispatcher, TurnsCommandsIntoPacketsAndLogLines) {
  for (const auto& c : kDispatchCases) {
    DispatcherFixture f;
    EXPECT_EQ(f.dispatch(c.json), c.log) << c.json;
    EXPECT_EQ(f.pauses, c.pauses) << c.json;

    const auto sent = f.port.sent();
    // ASSERT_EQ returns from the whole test on failure, so a wrong packet count in one case skips
    // every later case.
    ASSERT_EQ(sent.size(), c.packets.size()) << c.json;
    for (size_t i = 0; i < sent.size(); ++i) {
      const auto packet = parse_camera_packet(sent[i]);
      ASSERT_TRUE(packet.has_value()) << c.json;
      EXPECT_EQ(packet->sequence, i) << c.json;
      EXPECT_EQ(packet->command_set, c.packets[i].command_set) << c.json;
      EXPECT_EQ(packet->command_id, c.packets[i].command_id) << c.json;
      EXPECT_EQ(packet->payload, c.packets[i].payload) << c.json << " packet " << i;
    }
  }
}

struct SpeedCase {
  const char* json;
  bool moving;
  GimbalSpeed command_speed;
  size_t zero_packets;  // sent at once to stop the gimbal
};

// Moverel values are divided by 4000 with tilt's sign flipped: 4000, 4000 becomes pan 1.0, tilt
// -1.0, and -2000, 0, 2000 becomes -0.5, 0.0, 0.5. Speed values are taken as they are, so 2, 0, -1
// stays 2.0, 0.0, -1.0. Moverel needs at least pan and tilt, speed needs all three, and a value
// given as a JSON number is rejected; a rejected request leaves the gimbal still and sends
// nothing.
TEST(CameraDispatcher, PositionRequestsSetTheCommandSpeed) {
  const SpeedCase cases[] = {
      {R"({"cmd":"position","param":"moverel","value1":"4000","value2":"4000"})", true, {1.0, -1.0, 0.0}, 0},
      {R"({"cmd":"position","param":"moverel","value1":"-2000","value2":"0","value3":"2000"})", true,
       {-0.5, 0.0, 0.5}, 0},
      {R"({"cmd":"position","param":"moverel","value1":"4000"})", false, {}, 0},
      {R"({"cmd":"position","param":"moverel","value1":"4000","value2":4000})", false, {}, 0},
      {R"({"cmd":"position","param":"moverel","value1":"0","value2":"0"})", false, {}, 1},
      {R"({"cmd":"position","param":"speed","value1":"0","value2":"0","value3":"0"})", false, {}, 1},
      {R"({"cmd":"position","param":"speed","value1":"2","value2":"0","value3":"-1"})", true, {2.0, 0.0, -1.0}, 0},
      {R"({"cmd":"position","param":"speed","value1":"1","value2":"1"})", false, {}, 0},
      {R"({"cmd":"position","param":"move","value1":"1","value2":"1","value3":"1"})", false, {}, 0},
  };
  for (const auto& c : cases) {
    DispatcherFixture f;
    // Position requests log nothing. A non-zero speed sends nothing here either, because packets
    // only go out on a motion pass, while an all-zero request sends its stop packet at once.
    EXPECT_EQ(f.dispatch(c.json), "") << c.json;
    const GimbalSpeedSnapshot state = f.gimbal.snapshot();
    EXPECT_EQ(state.moving, c.moving) << c.json;
    EXPECT_DOUBLE_EQ(state.command_speed.pan, c.command_speed.pan) << c.json;
    EXPECT_DOUBLE_EQ(state.command_speed.tilt, c.command_speed.tilt) << c.json;
    EXPECT_DOUBLE_EQ(state.command_speed.dutch, c.command_speed.dutch) << c.json;
    EXPECT_EQ(f.port.sent().size(), c.zero_packets) << c.json;
  }
}

struct AngleCase {
  int16_t angle;
  const char* param;
  uint8_t position_byte;  // 0x08 centre, 0x09 next position
  const char* log;
};

// Normal moves to the next position only while the angle lies strictly between -230 and -130, so
// -229 and -131 are inside and -230 and -130 are outside. Selfie makes the opposite choice for the
// same angles, up to the int16 limit 32767.
TEST(CameraDispatcher, NormalAndSelfieDependOnTheGimbalAngle) {
  const AngleCase cases[] = {
      {-180, "normal", 0x09, "Set position normal\nGimbal set next position\n"},
      {-229, "normal", 0x09, "Set position normal\nGimbal set next position\n"},
      {-131, "normal", 0x09, "Set position normal\nGimbal set next position\n"},
      {-230, "normal", 0x08, "Set position normal\nGimbal set center position\n"},
      {-130, "normal", 0x08, "Set position normal\nGimbal set center position\n"},
      {0, "normal", 0x08, "Set position normal\nGimbal set center position\n"},
      {-180, "selfie", 0x08, "Set position selfie\nGimbal set center position\n"},
      {0, "selfie", 0x09, "Set position selfie\nGimbal set next position\n"},
      {32767, "selfie", 0x09, "Set position selfie\nGimbal set next position\n"},
  };
  for (const auto& c : cases) {
    DispatcherFixture f;
    f.status.gimbal_angle_c = c.angle;
    // Gives for example {"cmd":"position","param":"normal"}.
    const std::string json = std::string(R"({"cmd":"position","param":")") + c.param + "\"}";
    EXPECT_EQ(f.dispatch(json.c_str()), c.log) << c.angle << " " << c.param;
    const auto sent = f.port.sent();
    // Each position request sends exactly one packet, whose payload is 0xFE followed by the
    // position byte.
    ASSERT_EQ(sent.size(), 1u);
    const auto packet = parse_camera_packet(sent[0]);
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(packet->payload, (Bytes{0xFE, c.position_byte})) << c.angle << " " << c.param;
  }
}

}  // namespace
