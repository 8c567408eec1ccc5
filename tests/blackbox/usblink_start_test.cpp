// usblink without a camera: start-up in order, then the end it comes to by
// itself. With the controller's file in /dev/gadget but no host behind it, no
// stream ever begins and the watchdog ends the program about 4.5 s after
// start; without a controller the gadget cannot open.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_under_test.h"
#include "tests/support/sandbox.h"

using namespace std::chrono_literals;

namespace {

struct Case {
  const char* name;
  bool controller_file;
  int status;
  std::chrono::milliseconds earliest, latest;
  const char* messages;
};

const Case kCases[] = {
    {"no host: the watchdog ends it", true, 2, 3500ms, 8000ms,
     "Mounting gadgetfs\nGadget init 0x18D1:0x2D00\nUSB device opened\nGadget init done\nExit gadget\n"},
    {"no controller: the gadget does not open", false, 1, 0ms, 3000ms,
     "Mounting gadgetfs\nGadget init 0x18D1:0x2D00\nCouldn't open USB device\nGadget init failed\n"},
};

TEST(UsblinkStart, EndsByItselfWithoutACamera) {
  ASSERT_TRUE(inside_sandbox());
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove_all("/dev/gadget");
    std::filesystem::create_directory("/dev/gadget");
    // A plain file: always readable, it never holds an ep0 event.
    if (test.controller_file) std::ofstream("/dev/gadget/fe980000.usb").put('\0');
    clear_stub_commands();

    const auto start = std::chrono::steady_clock::now();
    ProgramUnderTest usblink(program_path("usblink"), {}, "/run");
    EXPECT_EQ(usblink.wait_exit(15s), test.status);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, test.earliest);
    EXPECT_LE(elapsed, test.latest);
    EXPECT_EQ(usblink.standard_error(), test.messages);
    EXPECT_EQ(usblink.standard_output(), "");
    EXPECT_EQ(stub_commands(), (std::vector<std::string>{"modprobe gadgetfs", "mount -t gadgetfs none /dev/gadget"}));
  }
}

}  // namespace
