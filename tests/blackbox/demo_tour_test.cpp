// The demo's scripted tour through the simulated box: the demo script starts
// the whole chain as it does for a user (the camera on the emulated gadgetfs,
// usblink in its restart loop, camhub, rcsim and rxdecoder), the tour takes the
// box through recording, settings, a gimbal move and a configuration request,
// stops the camera's stream and sees the bridge come back, then calibrates the
// RC receiver and moves the gimbal with the pan stick.
//
// The test runs the script's own inside part rather than starting the programs
// itself, so that the demo's set-up (sample configuration, working folder, log
// files, start order) exists once and is what the test checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tests/support/program_under_test.h"
#include "tests/support/sandbox.h"

using namespace std::chrono_literals;
using testing::HasSubstr;

namespace {

TEST(DemoTour, EveryStepTakesEffectOnTheSimulatedBox) {
  ASSERT_TRUE(inside_sandbox()) << "black-box tests run only inside the sandbox (build/bin/sandbox)";
  const auto build_dir = std::filesystem::path(program_path("camhub")).parent_path().parent_path();
  setenv("BUILD_DIR", build_dir.c_str(), 1);

  ProgramUnderTest demo(QP_SOURCE_DIR "/scripts/demo", {"--inside", "--tour"}, "/");
  ASSERT_EQ(demo.wait_exit(60s), 0) << demo.standard_output() << demo.standard_error();

  const std::string transcript = demo.standard_output();
  for (const char* line : {
           "register with camhub ... telemetry link connected (type 5)",
           "record start ... camera reports recording (type 19)",
           "iso 400 ... settings report shows ISO 400 (type 2)",
           "shutter 500 ... settings report shows shutter 1/500 (type 2)",
           "gimbal pan right ... pan angle moved from ",
           "gimbal stop ... pan angle holds at ",
           "configrequest ... configuration report received (42 keys)",
           "record stop ... camera reports recording stopped (type 19)",
           "camera stops streaming ... telemetry link disconnected (type 5)",
           "usblink started again ... telemetry link connected (type 5)",
           "RC receiver found, calibrating ... RC state 1, calibrating",
           "rc: both sticks up ... RC channels 17, 18 at 1811, 1811 (type 15)",
           "rc: both sticks down, resting low ... RC state 4, waiting centre",
           "rc: sticks centred for 3 s ... RC state 6, active",
           "calibration saved ... /boot/rxdecoder.cal holds 192 bytes",
           "rc: pan stick right ... pan angle moved from ",
           "rc: sticks centred ... pan angle holds at ",
           "tour: all 17 steps took effect\n",
       })
    EXPECT_THAT(transcript, HasSubstr(line));
  // The logs printed after the tour show both ends of each command, the
  // bridge ending by itself and started again, and the calibration.
  for (const char* line : {"Record start\n", "Camera set iso 400\n", "camera: record start\n", "camera: ISO 400\n",
                           "camera: gimbal speed pan=0.500 tilt=0.000 dutch=0.000\n", "camera: stream stopped\n",
                           "demo: usblink ended with status 2; starting it again\n", "Calibration done!\n"})
    EXPECT_THAT(transcript, HasSubstr(line));
}

// Every kind of receiver steers the gimbal through the same tour; a CRSF
// radio shows the recording on its screen (rcsim prints what it receives).
TEST(DemoTour, EveryReceiverKindSteersTheGimbal) {
  ASSERT_TRUE(inside_sandbox()) << "black-box tests run only inside the sandbox (build/bin/sandbox)";
  const auto build_dir = std::filesystem::path(program_path("camhub")).parent_path().parent_path();
  setenv("BUILD_DIR", build_dir.c_str(), 1);
  struct Case {
    const char* rc;
    std::vector<const char*> lines;
  };
  const Case cases[] = {
      {"crsf",
       {"rc: both sticks up ... RC channels 17, 18 at 1811, 1811 (type 15)", "RC2 mode: CRSF\n",
        "rcsim: radio shows \"REC 00:0", "rcsim: radio shows \"STBY\"\n"}},
      {"ppm", {"rc: both sticks up ... RC channels 1, 2 at 2000, 2000 (type 15)", "RC1 mode: PPM\n"}},
  };
  for (const Case& c : cases) {
    // A fresh box each time: no calibration, no working folder of the run before.
    std::filesystem::remove("/boot/rxdecoder.cal");
    std::filesystem::remove_all("/run/camhub");
    ProgramUnderTest demo(QP_SOURCE_DIR "/scripts/demo", {"--inside", "--tour", "--rc", c.rc}, "/");
    ASSERT_EQ(demo.wait_exit(60s), 0) << c.rc << demo.standard_output() << demo.standard_error();
    const std::string transcript = demo.standard_output();
    EXPECT_THAT(transcript, HasSubstr("rc: pan stick right ... pan angle moved from ")) << c.rc;
    EXPECT_THAT(transcript, HasSubstr("tour: all 17 steps took effect\n")) << c.rc;
    for (const char* line : c.lines) EXPECT_THAT(transcript, HasSubstr(line)) << c.rc;
  }
}

}  // namespace
