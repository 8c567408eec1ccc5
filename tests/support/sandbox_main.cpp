// sandbox -- program [args...]: runs a program inside the test sandbox (see
// sandbox.h) and exits with its status.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

int main(int argc, char** argv) {
  int first = 1;
  if (first < argc && std::strcmp(argv[first], "--") == 0) ++first;
  if (first >= argc) {
    std::fprintf(stderr, "usage: sandbox [--] program [args...]\n");
    return 2;
  }
  return run_in_sandbox(std::vector<std::string>(argv + first, argv + argc));
}
