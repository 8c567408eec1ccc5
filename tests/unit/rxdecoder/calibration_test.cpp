#include "rxdecoder/calibration.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/boot_partition.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_shell.h"
#include "tests/support/scratch_boot.h"

namespace fs = std::filesystem;

namespace {

using Frame = std::array<uint16_t, 8>;  // RC1, channels 0-7
using Map = std::array<uint8_t, 4>;     // functions of channels 0-3; the others have none

constexpr uint8_t kPan = 0;
constexpr uint8_t kTilt = 1;
constexpr uint8_t kSwitch = 4;
constexpr uint8_t kEv = 5;
constexpr uint8_t kNone = kNoRcFunction;

// PAN on channel 0 and TILT on channel 1 at the given values, the others at rest.
constexpr Frame sticks(uint16_t pan, uint16_t tilt, uint16_t ch2 = 1500, uint16_t ch3 = 1500) {
  return {pan, tilt, ch2, ch3, 1500, 1500, 1500, 1500};
}

std::vector<Frame> times(const Frame& frame, int count) { return std::vector<Frame>(static_cast<size_t>(count), frame); }
std::vector<Frame> operator+(std::vector<Frame> a, const std::vector<Frame>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The machine on a status block of its own, saving to a scratch /boot.
struct Rig {
  ScratchBoot scratch;
  const fs::path boot_dir = scratch.root() / "boot";
  const fs::path file = boot_dir / "rxdecoder.cal";
  std::unique_ptr<StatusBlock> status = std::make_unique<StatusBlock>();
  RecordingShell shell;
  BootPartition boot{shell, boot_dir};
  LogCapture log;
  std::unique_ptr<CalibrationMachine> machine;
  uint32_t now = 10000;

  explicit Rig(const Map& map, bool exponential = false, const fs::path& path = {}) {
    for (uint8_t& function : status->channel_functions) function = kNone;
    for (size_t i = 0; i < map.size(); ++i) status->channel_functions[i] = map[i];
    machine = std::make_unique<CalibrationMachine>(*status, boot, path.empty() ? file : path, exponential);
  }

  void load() { machine->load_calibration(now); }
  void frames(const std::vector<Frame>& frames) {
    for (const Frame& frame : frames) {
      machine->on_frame(0, frame.data(), frame.size(), now);
      now += 20;
    }
  }
  Map map() const {
    return {status->channel_functions[0], status->channel_functions[1], status->channel_functions[2],
            status->channel_functions[3]};
  }
};

const Frame kRest = sticks(1500, 1500);

// The first frame after start switches to active, the second, uncalibrated,
// to calibrating.
const std::vector<Frame> kStart = times(kRest, 2);

struct WalkCase {
  const char* name;
  Map map;
  std::vector<Frame> frames;
  RcInputState state;
  Map map_after;
};

const WalkCase kWalkCases[] = {
    {"the pilot's walk-through: TILT up, PAN down and held",
     {kPan, kTilt, kNone, kNone},
     kStart + times(kRest, 2) + times(sticks(1500, 1900), 2) + times(kRest, 2) + times(sticks(1000, 1500), 2),
     kRcWaitingCentre,
     {kPan, kTilt, kNone, kNone}},
    {"sticks that moved too little keep it calibrating",
     {kPan, kTilt, kNone, kNone},
     kStart + times(kRest, 2) + times(sticks(1500, 1590), 2) + times(kRest, 2) + times(sticks(1410, 1500), 2),
     kRcCalibrating,
     {kPan, kTilt, kNone, kNone}},
    {"a stick that is not back at its low end keeps it calibrating",
     {kPan, kTilt, kNone, kNone},
     kStart + times(kRest, 2) + times(sticks(1500, 1900), 2) + times(sticks(1500, 1100), 2) +
         times(sticks(1000, 1500), 2),
     kRcCalibrating,
     {kPan, kTilt, kNone, kNone}},
    {"TILT found by flicking it up, and held there a moment",
     {kPan, kNone, kNone, kNone},
     kStart + times(kRest, 2) + times(sticks(1500, 1900), 2) + times(kRest, 2) + times(sticks(1000, 1500), 2),
     kRcWaitingCentre,
     {kPan, kTilt, kNone, kNone}},
    {"TILT found by flicking it down, then both held low",
     {kPan, kNone, kNone, kNone},
     kStart + times(kRest, 2) + times(sticks(1500, 1100), 2) + times(kRest, 2) + times(sticks(1000, 1100), 2),
     kRcWaitingCentre,
     {kPan, kTilt, kNone, kNone}},
    {"PAN found by flicking it down and holding it there",
     {kNone, kTilt, kNone, kNone},
     kStart + times(kRest, 2) + times(sticks(1000, 1500), 2) + times(sticks(1000, 1900), 2) +
         times(sticks(1000, 1500), 2),
     kRcWaitingCentre,
     {kPan, kTilt, kNone, kNone}},
    {"sticks already moved in the first frame of the calibration",
     {kPan, kTilt, kNone, kNone},
     std::vector<Frame>{kRest} + times(sticks(1000, 1900), 3) + times(kRest, 2) + times(sticks(1000, 1500), 2),
     kRcWaitingCentre,
     {kPan, kTilt, kNone, kNone}},
    // A frame garbled on the way reads PAN at 172 once: that is no minimum the
    // stick can come back to.
    {"a one-frame glitch sets no minimum",
     {kPan, kTilt, kNone, kNone},
     kStart + times(kRest, 2) + times(sticks(172, 1500), 1) + times(kRest, 2) + times(sticks(1500, 1900), 2) +
         times(kRest, 2) + times(sticks(1000, 1500), 2),
     kRcWaitingCentre,
     {kPan, kTilt, kNone, kNone}},
    {"the TILT search passes over channels that drive a function",
     {kPan, kNone, kEv, kNone},
     kStart + times(kRest, 2) + times(sticks(1500, 1500, 1900), 2) + times(sticks(1500, 1500, 1500, 1900), 1),
     kRcCalibrating,
     {kPan, kNone, kEv, kTilt}},
    {"the PAN search takes any channel",
     {kNone, kTilt, kEv, kNone},
     kStart + times(kRest, 2) + times(sticks(1500, 1500, 1900), 1),
     kRcCalibrating,
     {kNone, kTilt, kPan, kNone}},
};

TEST(CalibrationWalk, EndsInTheExpectedStateAndMap) {
  for (const WalkCase& c : kWalkCases) {
    Rig rig(c.map);
    rig.load();
    rig.frames(c.frames);
    EXPECT_EQ(rig.machine->state(), c.state) << c.name;
    EXPECT_EQ(rig.map(), c.map_after) << c.name;
  }
}

TEST(CalibrationWalk, CountsDownThenSavesTheTableAndGoesActive) {
  Rig rig({kPan, kTilt, kNone, kNone});
  rig.load();
  rig.frames(kWalkCases[0].frames);
  ASSERT_EQ(rig.machine->state(), kRcWaitingCentre);
  rig.frames({sticks(1510, 1490)});
  EXPECT_EQ(std::string(rig.status->rc_status), "RC waiting center 3");
  rig.now += 3000;
  rig.frames({sticks(1510, 1490)});
  EXPECT_EQ(rig.machine->state(), kRcSaving);
  rig.log.take_err();
  rig.frames({sticks(1510, 1490)});
  EXPECT_EQ(rig.machine->state(), kRcActive);
  EXPECT_EQ(rig.log.take_err(), "Calibration done!\n");

  // min, max, centre of each channel, little-endian; the centre is where the
  // sticks were at the save; channels 8-31 had no value.
  std::string expected(192, '\0');
  const std::string rc1 =
      "\xE8\x03\xDC\x05\xE6\x05"    // PAN 1000 1500 1510
      "\xDC\x05\x6C\x07\xD2\x05"    // TILT 1500 1900 1490
      "\xDC\x05\xDC\x05\xDC\x05"    // 1500 1500 1500, six times
      "\xDC\x05\xDC\x05\xDC\x05"
      "\xDC\x05\xDC\x05\xDC\x05"
      "\xDC\x05\xDC\x05\xDC\x05"
      "\xDC\x05\xDC\x05\xDC\x05"
      "\xDC\x05\xDC\x05\xDC\x05";
  expected.replace(0, rc1.size(), rc1);
  EXPECT_EQ(read_file(rig.file), expected);
  const std::string dir = rig.boot_dir.string();
  EXPECT_EQ(rig.shell.commands,
            (std::vector<std::string>{"mount -o rw,remount " + dir, "umount " + dir, "mount " + dir}));
}

// The file cannot be opened: the calibration holds for this run, the failure
// is said, and /boot goes back to read-only all the same.
TEST(CalibrationWalk, AFailedSaveStillReturnsBootToReadOnly) {
  ScratchBoot elsewhere;
  Rig rig({kPan, kTilt, kNone, kNone}, false, elsewhere.root() / "missing" / "rxdecoder.cal");
  rig.load();
  rig.frames(kWalkCases[0].frames);
  rig.now += 3000;
  rig.frames(times(kRest, 2));
  EXPECT_EQ(rig.machine->state(), kRcActive);
  EXPECT_TRUE(rig.machine->calibrated());
  EXPECT_NE(rig.log.err().find("Calibration done!\nCalibration data saving error\n"), std::string::npos);
  const std::string dir = rig.boot_dir.string();
  EXPECT_EQ(rig.shell.commands,
            (std::vector<std::string>{"mount -o rw,remount " + dir, "umount " + dir, "mount " + dir}));
}

TEST(CalibrationFile, OnlyAWholeTableIsLoaded) {
  struct Case {
    const char* name;
    size_t length;  // bytes of the file, or kNoFile / kDirectory
    bool loaded;
  };
  constexpr size_t kNoFile = 9999;
  constexpr size_t kDirectory = 9998;
  constexpr Case cases[] = {
      {"no file", kNoFile, false},       {"a directory", kDirectory, false}, {"empty", 0, false},
      {"one byte short", 191, false},    {"whole", 192, true},               {"longer", 200, true},
  };
  std::string image;
  for (size_t i = 0; i < 200; ++i) image += static_cast<char>(i + 1);
  for (const Case& c : cases) {
    Rig rig({kPan, kTilt, kNone, kNone});
    if (c.length == kDirectory) {
      fs::create_directory(rig.file);
    } else if (c.length != kNoFile) {
      std::ofstream(rig.file, std::ios::binary) << image.substr(0, c.length);
    }
    rig.load();
    EXPECT_EQ(rig.machine->calibrated(), c.loaded) << c.name;
    EXPECT_EQ(rig.log.take_err(), std::string("Loading calibration data...\n") +
                                      (c.loaded ? "Calibration data loaded\n" : "Calibration data loading error\n"))
        << c.name;
    const auto expected = c.loaded ? calibration_from_file_bytes(std::span(
                                         reinterpret_cast<const uint8_t*>(image.data()), kCalibrationFileSize))
                                   : CalibrationTable{};
    EXPECT_EQ(rig.machine->table(), expected) << c.name;
    EXPECT_EQ(rig.machine->state(), kRcNoSignal);
    // Uncalibrated, the second frame starts the calibration.
    rig.frames(kStart);
    EXPECT_EQ(rig.machine->state(), c.loaded ? kRcActive : kRcCalibrating) << c.name;
  }
}

// A calibrated box with PAN, TILT, EV and the switch mapped. Every channel:
// min 1000, max 1900, centre 1500, except the switch: 1000, 2000, 1500.
struct ActiveRig : Rig {
  explicit ActiveRig(bool exponential = false) : Rig({kPan, kTilt, kEv, kSwitch}, exponential) {
    CalibrationTable table{};
    for (size_t i = 0; i < 8; ++i) table[i] = {1000, 1900, 1500};
    table[3] = {1000, 2000, 1500};
    const auto bytes = calibration_file_bytes(table);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    load();
    frames({kRest});
  }
  // The same frame long enough for the smoothing to settle.
  void hold(const Frame& frame) { frames(times(frame, 80)); }
};

struct PositionCase {
  const char* name;
  Frame frame;
  bool exponential;
  double pan, tilt, ev;
  uint8_t rc_switch, directions;
};

const PositionCase kPositionCases[] = {
    {"at rest", kRest, false, 0, 0, 0, 0, 0},
    {"full travel up", sticks(1900, 1900, 1900), false, 1, 1, 1, 0, 0},
    // Past the 30 dead band, as a share of the travel past it on that side:
    // 370 above the centre, 470 below.
    {"part travel, each side its own span", sticks(1700, 1200, 1300), false, 170.0 / 370, -270.0 / 470,
     -170.0 / 470, 0, 0},
    {"inside the dead band", sticks(1530, 1470, 1525), false, 0, 0, 0, 0, 0},
    {"beyond the calibration is clamped", sticks(2000, 900, 1500), false, 1, -1, 0, 0, 0},
    {"exponential shapes PAN and TILT only", sticks(1715, 1285, 1715), true, 0.5 * std::exp(-0.5),
     -185.0 / 470 * std::exp(185.0 / 470 - 1), 0.5, 0, 0},
    // With the switch on, PAN and TILT say which side they are on: PAN in
    // bits 0-1, TILT in bits 2-3; 01 above, 10 below.
    {"switch on: PAN above, TILT below", sticks(1700, 1200, 1500, 2000), false, 170.0 / 370, -270.0 / 470, 0, 1,
     0b1001},
    {"switch on: PAN below, TILT above", sticks(1300, 1700, 1500, 2000), false, -170.0 / 470, 170.0 / 370, 0, 1,
     0b0110},
    {"switch on: both near the centre", sticks(1590, 1410, 1500, 2000), false, 60.0 / 370, -60.0 / 470, 0, 1, 0},
    {"switch off leaves the directions alone", sticks(1700, 1200, 1500, 1540), false, 170.0 / 370, -270.0 / 470,
     0, 0, 0},
};

TEST(CalibrationActive, PublishesPositionsSwitchAndDirections) {
  for (const PositionCase& c : kPositionCases) {
    ActiveRig rig(c.exponential);
    rig.hold(c.frame);
    ASSERT_EQ(rig.machine->state(), kRcActive) << c.name;
    EXPECT_NEAR(rig.status->function_positions[kPan], c.pan, 1e-9) << c.name;
    EXPECT_NEAR(rig.status->function_positions[kTilt], c.tilt, 1e-9) << c.name;
    EXPECT_NEAR(rig.status->function_positions[kEv], c.ev, 1e-9) << c.name;
    EXPECT_EQ(rig.status->rc_switch, c.rc_switch) << c.name;
    EXPECT_EQ(rig.status->rc_directions, c.directions) << c.name;
    EXPECT_EQ(rig.status->function_raw_values[kPan], c.frame[0]) << c.name;
    EXPECT_NEAR(rig.status->function_proportions[kTilt], (c.frame[1] - 1000) / 900.0, 1e-9) << c.name;
    EXPECT_EQ(std::string(rig.status->rc_status), "RC active");
  }
}

// A loose PWM lead reads 0: the function it drove is released, so that camhub
// stops acting on it; the others go on.
TEST(CalibrationActive, AChannelWithoutValueReleasesItsFunction) {
  ActiveRig rig;
  rig.hold(sticks(1900, 1200));
  rig.hold(sticks(0, 1200));
  EXPECT_EQ(rig.status->function_raw_values[kPan], 0);
  EXPECT_EQ(rig.status->function_positions[kPan], 0);
  EXPECT_EQ(rig.status->function_proportions[kPan], 0);
  EXPECT_EQ(rig.status->function_raw_values[kTilt], 1200);
  EXPECT_NEAR(rig.status->function_positions[kTilt], -270.0 / 470, 1e-9);
  // Back: the smoothing starts from the centre again.
  rig.frames({sticks(1900, 1200)});
  EXPECT_NEAR(rig.status->function_positions[kPan], (0.3 * 400 - 30) / 370, 1e-9);
}

TEST(CalibrationLoss, ZeroesEverythingTheFramesSet) {
  ActiveRig rig;
  rig.hold(sticks(1700, 1200, 1300, 2000));
  rig.status->mailbox[0] = '{';
  rig.log.take_err();
  rig.machine->on_lost(0, rig.now);
  EXPECT_EQ(rig.machine->state(), kRcNoSignal);
  EXPECT_EQ(std::string(rig.status->rc_status), "RC lost");
  for (size_t i = 0; i < kRcFunctions; ++i) {
    EXPECT_EQ(rig.status->function_positions[i], 0) << i;
    EXPECT_EQ(rig.status->function_proportions[i], 0) << i;
    EXPECT_EQ(rig.status->function_raw_values[i], 0) << i;
  }
  for (uint16_t value : rig.status->channel_values) EXPECT_EQ(value, 0);
  EXPECT_EQ(rig.status->rc_switch, 0);
  EXPECT_EQ(rig.status->mailbox[0], '\0');
  EXPECT_EQ(rig.log.take_err(), "RC lost\n");
}

// A mapping found by a search is provisional until the active step: a loss
// before it undoes the mapping, so the search runs again.
TEST(CalibrationLoss, UndoesAMappingNotYetConfirmed) {
  ActiveRig rig;
  for (uint8_t& function : rig.status->channel_functions) function = kNone;
  rig.frames({kRest, kRest, sticks(1900, 1500)});  // PAN search, baseline, PAN found
  ASSERT_EQ(rig.status->channel_functions[0], kPan);
  rig.frames({kRest});  // the TILT search starts
  ASSERT_EQ(rig.machine->state(), kRcSearchingTilt);
  rig.log.take_err();
  rig.machine->on_lost(0, rig.now);
  EXPECT_EQ(rig.status->channel_functions[0], kNone);
  EXPECT_EQ(rig.log.take_err(), "RC lost\nClear PAN mapping on channel 0\n");
}

}  // namespace
