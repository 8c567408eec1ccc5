// camhub: the controller of the box. Start-up in a fixed order, then the
// one-second supervision loop for the life of the process.
#include <cstdio>

#include "camhub/core/camhub_constants.h"
#include "common/status_block.h"

int main() {
  StatusBlock* status = open_status_block();
  if (status == nullptr) {
    std::perror("camhub: cannot open the status block /hud_mem");
    return 1;
  }
  std::printf("\033[1;37mQuelvarin Pocket v.%d.%d.%d\033[0m\n", kVersionMajor, kVersionMinor, kVersionPatch);
  return 0;
}
