// Each control thread of camhub runs its pass at its own period: the RC sticks
// every 20 ms, the gimbal's repeated speed every 30 ms, the mailbox every
// 50 ms. A wrong period is not visible in any single pass, so each thread is
// started with a pause that records what it was asked to wait.
#include <gtest/gtest.h>

#include <future>

#include "camhub/camera/mailbox.h"
#include "camhub/camera/rc_control.h"
#include "tests/support/camera_rig.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_shell.h"
#include "tests/support/recording_sink.h"

namespace {

LogCapture log_lines;

// The first pause that a started thread asks for.
struct FirstPause {
  std::promise<uint32_t> asked;
  bool seen = false;
  SleepAction action() {
    return [this](uint32_t ms) {
      if (!seen) asked.set_value(ms);
      seen = true;
    };
  }
  uint32_t wait() { return asked.get_future().get(); }
};

TEST(ControlThreads, EachRunsItsPassAtItsPeriod) {
  struct Case {
    const char* thread;
    uint32_t period_ms;
  };
  constexpr Case kCases[] = {{"rc control", 20}, {"gimbal motion", 30}, {"mailbox", 50}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.thread);
    CameraRig rig;
    RecordingShell shell;
    RecordingSink sink;
    FirstPause pause;
    uint32_t pass_period = 0;
    if (c.period_ms == 20) {
      RcControl rc{rig.status, rig.config, rig.gimbal, rig.commands, shell, [] { return 0; }, pause.action()};
      rc.start();
      pass_period = pause.wait();
      rc.stop();
    } else if (c.period_ms == 30) {
      GimbalSpeedState gimbal{rig.commands, rig.config, rig.status, pause.action()};
      gimbal.start_motion();
      pass_period = pause.wait();
      gimbal.stop_motion();
    } else {
      RcControl rc{rig.status, rig.config, rig.gimbal, rig.commands, shell, [] { return 0; }, [](uint32_t) {}};
      CommandMailbox mailbox{rig.status, rig.config, rig.commands, sink, rc.focus_change(),
                             [](const JsonCommand&) {}, [](const JsonCommand&) {}, pause.action()};
      mailbox.start();
      pass_period = pause.wait();
      mailbox.stop();
    }
    EXPECT_EQ(pass_period, c.period_ms);
  }
}

}  // namespace
