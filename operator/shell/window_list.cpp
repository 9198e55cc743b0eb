#include "operator/shell/window_list.h"

namespace tavix::shell {

const std::vector<WindowRow>& window_list() {
  static const std::vector<WindowRow> rows = {
  };
  return rows;
}

const WindowRow* window_row(int command) {
  for (const WindowRow& r : window_list()) {
    if (r.command == command) return &r;
  }
  return nullptr;
}

}  // namespace tavix::shell
