#include "operator/editing/run_bar_actions.h"

#include "common/log.h"

namespace tavix::editing {

RunBarActions& run_bar_actions() {
  static RunBarActions a;
  return a;
}
void reset_run_bar_actions() { run_bar_actions() = RunBarActions{}; }

}  // namespace tavix::editing
