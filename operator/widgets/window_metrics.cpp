#include "operator/widgets/window_metrics.h"

namespace tavix::widgets {

WidgetState& widget_state() {
  static WidgetState s;
  return s;
}

void reset_widget_state() { widget_state() = WidgetState{}; }

int row_height_for(int screen_height) {
  if (screen_height > 768) return 24;
  return screen_height * 23 / 768;
}

}  // namespace tavix::widgets
