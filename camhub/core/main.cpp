// camhub: the controller of the box. Start-up in a fixed order, then the
// one-second supervision loop for the life of the process. Exit status 1 when
// start-up fails or an argument is not taken; a failed UDP receive or the
// "restart" command end it with 3.
#include <cstdio>

#include "camhub/core/camhub_app.h"
#include "camhub/core/command_line.h"
#include "common/status_block.h"
#include "common/log.h"

int main(int argc, char* argv[]) {
  // Line by line, so that standard output keeps its place among the error
  // lines when both go to one log file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const CommandLine command_line = read_command_line(argc, argv);
  if (command_line != CommandLine::kRun) return command_line == CommandLine::kExitOk ? 0 : 1;
  StatusBlock* status = open_status_block();
  if (status == nullptr) {
    log_errno("camhub: cannot open the status block /hud_mem");
    return 1;
  }
  // Lives for the whole run: its threads are never joined.
  auto* app = new CamhubApp(*status);
  app->print_banner();
  app->write_identity();
  app->load_configuration();
  app->write_version();
  app->copy_display_switches();
  if (app->init_network() != 0) return 1;
  if (app->init_sources() != 0) return 1;
  app->start_control();
  app->run_main_loop();
}
