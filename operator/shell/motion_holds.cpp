#include "operator/shell/motion_holds.h"

#include <vector>

#include "common/log.h"

namespace tavix::shell {

namespace {

std::vector<MotionHold>& holds() {
  static std::vector<MotionHold> h;
  return h;
}

}  // namespace

void add_motion_hold(MotionHold hold) { holds().push_back(std::move(hold)); }

int check_motion_holds() {
  int stopped = 0;
  for (const MotionHold& h : holds()) {
    if (!h.running || !h.stop || !h.running()) continue;
    if (h.holder_present && h.holder_present()) continue;
    log_error("%s stopped: nothing holds it any more\n", h.what.c_str());
    h.stop();
    ++stopped;
  }
  return stopped;
}

int stop_held_motions() {
  int stopped = 0;
  for (const MotionHold& h : holds()) {
    if (!h.running || !h.stop || !h.running()) continue;
    log_info("%s stopped: the program is closing\n", h.what.c_str());
    h.stop();
    ++stopped;
  }
  return stopped;
}

void reset_motion_holds() { holds().clear(); }

}  // namespace tavix::shell
