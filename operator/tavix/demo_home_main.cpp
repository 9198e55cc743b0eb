// Prepares a demo home folder for the operator program, with its demo job:
// tavix-demo-home FOLDER
#include <cstdio>

#include "operator/tavix/demo_home.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::string failed = tavix::demo::prepare_demo_home(argv[1]);
  if (failed.empty()) failed = tavix::demo::prepare_demo_job(argv[1]);
  if (!failed.empty()) {
    std::fprintf(stderr, "Could not write %s\n", failed.c_str());
    return 1;
  }
  return 0;
}
