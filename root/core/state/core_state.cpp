#include "root/core/state/run_vars_core.h"

namespace tavix::root {

CoreState& core_state() {
  static CoreState state;
  return state;
}

}  // namespace tavix::root
