#include "operator/widgets/window_metrics.h"

namespace tavix::widgets {

WidgetState& widget_state() {
  static WidgetState s;
  return s;
}

void reset_widget_state() { widget_state() = WidgetState{}; }

int row_height_for(int screen_height, int text_height) {
  const int rule = screen_height > 768 ? 24 : screen_height * 23 / 768;
  // A row never shows less than its text: a large desktop font grows it.
  return text_height > 0 && text_height + 2 > rule ? text_height + 2 : rule;
}

}  // namespace tavix::widgets
