#include "common/log.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/log_capture.h"

namespace {

// Lines keep their stream, and a layer's debug lines appear only at or below
// the program's debug level.
TEST(Log, StreamsAndDebugLevel) {
  LogCapture capture;
  log_out("Quelvarin Pocket v.%d\n", 1);
  log_err("Client %s:%d lost\n", "10.0.0.2", 4242);
  log_debug(2, "usbdev: hidden at level %d\n", 0);
  set_log_debug_level(2);
  log_debug(2, "usbdev: shown\n");
  log_debug(3, "usbdev: too detailed\n");
  set_log_debug_level(0);
  log_err("%s\n", std::string(600, 'x').c_str());
  EXPECT_EQ(capture.take_out(), "Quelvarin Pocket v.1\n");
  EXPECT_EQ(capture.take_err(), "Client 10.0.0.2:4242 lost\nusbdev: shown\n" + std::string(600, 'x') + "\n");
}

}  // namespace
