// usblink: the USB bridge of the box. Makes the Pi a USB device on the
// camera's port, relays the camera's data to camhub over UDP and its video to
// standard output, and the controller's commands to the camera. Ends by itself
// when the stream stops (status 2), so that the service manager starts it
// again; status 1 when start-up fails or on SIGINT, 3 when the controller's
// socket fails or sends an empty datagram, or when standard output (the
// video) is closed.
#include "common/shell.h"
#include "usblink/usblink_app.h"
#include "usblink/usblink_constants.h"

int main() {
  static SystemShell shell;
  static SystemGadgetFiles files;
  // Lives for the whole run: its threads are never joined.
  auto* app = new UsblinkApp(shell, files, kGadgetFolder);
  app->mount_gadgetfs();
  if (app->init_udp() != 0) UsblinkApp::end_process(1);
  if (app->init_gadget() != 0) UsblinkApp::end_process(1);
  app->install_stop_signal();
  app->start_timers();
  app->run_main_loop();
}
