/*
 * Tests stick commands for the RC transmitter. parse_stick_command reads pan, tilt or ch settings
 * with an optional hold time, and RcTransmitter.apply sets the channels. These are read back as
 * SBUS values (172 at -1, 992 at centre, 1811 at +1) and PWM widths (1000 to 2000 µs).
 * pwm_edge_lines and ppm_edge_lines write edges as pin, level and tick lines. rc_link_mode maps
 * link names to modes.
 */
#include "tools/rc_transmitter.h"

#include <gtest/gtest.h>

#include "tools/rc_link.h"

namespace {

TEST(RcTransmitter, CommandsMoveTheSticks) {
  struct Case {
    const char* text;
    bool valid;
    uint16_t pan_sbus;   // channel 0
    uint16_t tilt_pwm;   // channel 1
    uint16_t ch5_sbus;
    uint32_t hold_ms;
  };
  // Tilt -0.5 is 1250 µs, halfway from 1500 down to 1000. Values past the travel clamp, ch 16 is
  // out of range, and any unknown word or missing value makes the command invalid.
  const Case cases[] = {
      {"pan -1", true, 172, 1500, 992, 0},
      {"pan 1 tilt -0.5 for 800", true, 1811, 1250, 992, 800},
      {"ch 5 1", true, 992, 1500, 1811, 0},
      {"centre for 3000", true, 992, 1500, 992, 3000},
      {"pan 7", true, 1811, 1500, 992, 0},  // kept within the stick's travel
      {"pan", false, 0, 0, 0, 0},
      {"ch 16 1", false, 0, 0, 0, 0},
      {"roll 1", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto command = parse_stick_command(c.text);
    ASSERT_EQ(command.has_value(), c.valid) << c.text;
    if (!command) continue;
    RcTransmitter transmitter;
    transmitter.apply(*command);
    EXPECT_EQ(transmitter.sbus_values()[0], c.pan_sbus) << c.text;
    EXPECT_EQ(transmitter.pwm_widths()[1], c.tilt_pwm) << c.text;
    EXPECT_EQ(transmitter.sbus_values()[5], c.ch5_sbus) << c.text;
    EXPECT_EQ(command->hold_ms, c.hold_ms) << c.text;
  }
}

TEST(RcTransmitter, ScriptsAreStepsBetweenSemicolons) {
  // Empty steps between semicolons are skipped, but one bad step fails the whole script.
  ASSERT_EQ(parse_stick_script("pan -1 for 500; ; centre for 3000;")->size(), 2u);
  EXPECT_FALSE(parse_stick_script("pan -1; jump"));
}

TEST(RcTransmitter, PwmFramesAreOnePulsePerPin) {
  RcTransmitter transmitter;
  transmitter.apply(*parse_stick_command("pan -1 tilt 1"));
  // Pins 17 and 27 carry channels 0 and 1. The 1000 µs pulse ends at 4294967000 + 1000 - 2^32 =
  // 704, and the 2000 µs pulse ends at 1704.
  const std::string lines = pwm_edge_lines(transmitter, 4294967000u);
  // Ticks wrap at 2^32, as the GPIO tick does.
  EXPECT_EQ(lines.substr(0, 51), "17 1 4294967000\n17 0 704\n27 1 4294967000\n27 0 1704\n");
  // The last pin, 25, is at centre: 1500 µs ends at 1204 after the wrap.
  EXPECT_EQ(lines.substr(lines.size() - 26), "25 1 4294967000\n25 0 1204\n");
}

// Rising edges a channel's width apart, the last one ending channel 8; the
// sync gap is the pause before the next frame.
TEST(RcTransmitter, PpmFramesAreRisingEdgesTheWidthsApart) {
  RcTransmitter transmitter;
  transmitter.apply(*parse_stick_command("pan -1 tilt 1"));
  const std::string lines = ppm_edge_lines(transmitter, 1000);
  // Everything is on pin 17 with a 300 µs high pulse. Channel 0 (1000 µs) puts the next rise at
  // 2000, and channel 1 (2000 µs) puts the one after at 4000.
  EXPECT_EQ(lines.substr(0, 50), "17 1 1000\n17 0 1300\n17 1 2000\n17 0 2300\n17 1 4000\n");
  // 1000 + 1000 + 2000 + 6 channels at centre.
  EXPECT_EQ(lines.substr(lines.size() - 22), "17 1 13000\n17 0 13300\n");
}

TEST(RcLink, ModesByName) {
  EXPECT_EQ(rc_link_mode("crsf"), RcLinkMode::kCrsf);
  EXPECT_EQ(rc_link_mode("ibus"), RcLinkMode::kIbus);
  EXPECT_EQ(rc_link_mode("ppm"), RcLinkMode::kPpm);
  // Names are matched case-sensitively.
  EXPECT_EQ(rc_link_mode("CRSF"), std::nullopt);
}

}  // namespace
