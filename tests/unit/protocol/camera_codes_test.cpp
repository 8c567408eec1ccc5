/*
 * Checks shutter_text against a table of camera shutter codes, comparing both its default
 * rendering and its ShutterFractionEnd::kBlank rendering with the expected strings for each code.
 */
#include "protocol/camera_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CameraCodes, ShutterText) {
  struct Case {
    uint32_t code;
    const char* text;
    const char* status_block_text;  // a fraction ends in a blank there
  };
  constexpr Case cases[] = {
      {0x000002, "2\"", "2\""},
      {0x050001, "1.5\"", "1.5\""},
      {0x009F40, "1/8000", "1/8000 "},
      {0x198001, "1/1.25", "1/1.25 "},
      {0x05800C, "1/12.5", "1/12.5 "},
      {0xFFFFFF, "1/32767.255", "1/32767.255 "},  // the longest
      {0x000100, "", ""},                         // middle byte 1-127: no text form
  };
  for (const auto& c : cases) {
    // Each failure message streams the code in hex, so a failing row of the table can be told
    // apart from the others.
    EXPECT_EQ(shutter_text(c.code).view(), c.text) << std::hex << c.code;
    EXPECT_EQ(shutter_text(c.code, ShutterFractionEnd::kBlank).view(), c.status_block_text) << std::hex << c.code;
  }
}

}  // namespace
