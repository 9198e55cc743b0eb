/*
 * Holds the one shared state object, built on the first call.
 */
#include "operator/setup/common/setup_page_state.h"

namespace tavix::setup {

SetupPageState& setup_page_state() {
  static SetupPageState state;
  return state;
}

}  // namespace tavix::setup
