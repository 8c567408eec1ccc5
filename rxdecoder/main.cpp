// rxdecoder: reads the RC receiver wired to the box and publishes its sticks in
// the status block. Start-up in a fixed order, then a 200 ms loop of time-out
// checks until a signal ends it. Exit status 1 on -h, on a failed start-up and
// on every signal.
#include "common/log.h"
#include "common/status_block.h"
#include "rxdecoder/options.h"
#include "rxdecoder/rxdecoder_app.h"

int main(int argc, char* argv[]) {
  const RxOptions options = parse_options(argc, argv);
  if (options.help) {
    print_usage();
    return 1;
  }
  StatusBlock* status = open_status_block();
  if (status == nullptr) {
    log_errno("rxdecoder: cannot open the status block /hud_mem");
    return 1;
  }
  // Lives for the whole run: the decoders' threads hold on to it.
  auto* app = new RxdecoderApp(options, *status);
  app->announce_exponential();
  app->zero_rc_areas();
  app->touch_pigpio_pid();
  if (app->init_gpio() != 0) return app->exit_program();
  app->load_calibration();
  app->start_rc1();
  if (app->start_rc2() != 0) return app->exit_program();
  if (app->install_signal_handlers() != 0) return app->exit_program();
  app->run_main_loop();
  return app->exit_program();
}
