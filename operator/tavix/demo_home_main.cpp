// Prepares a demo home folder for the operator program, with its demo job:
// tavix-demo-home FOLDER [--simulated-axes]
// With --simulated-axes the rig's axes are dummy axes that the controller
// simulates (for the program without hardware); else they are on the axis
// boards.
#include <cstdio>
#include <cstring>

#include "operator/tavix/demo_home.h"

int main(int argc, char** argv) {
  const bool simulated = argc == 3 && std::strcmp(argv[2], "--simulated-axes") == 0;
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: %s FOLDER [--simulated-axes]\n", argv[0]);
    return 0;
  }
  // A folder name starting with '-' is an option this tool does not know:
  // refuse it rather than make a folder of that name.
  if ((argc != 2 && !simulated) || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s FOLDER [--simulated-axes]\n", argv[0]);
    return 2;
  }
  const tavix::demo::DemoAxes axes = simulated ? tavix::demo::DemoAxes::Simulated : tavix::demo::DemoAxes::OnBoards;
  std::string failed = tavix::demo::prepare_demo_home(argv[1], axes);
  if (failed.empty()) failed = tavix::demo::prepare_demo_job(argv[1], axes);
  if (!failed.empty()) {
    std::fprintf(stderr, "Could not write %s\n", failed.c_str());
    return 1;
  }
  return 0;
}
