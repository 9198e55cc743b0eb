#include "operator/widgets/widget_links.h"

#include "common/engine_error.h"
#include "common/seam.h"
#include "platform/ui/app.h"

namespace tavix::widgets {

WidgetLinks& widget_links() {
  static WidgetLinks links;
  return links;
}

void reset_widget_links() { widget_links() = WidgetLinks{}; }

int operator_stop() { return seam::ask(widget_links().tio_stop, "WidgetLinks::tio_stop", E_UNIMPLEMENTED); }

int jog_axis_mode(int mode, int axis, float value) {
  auto& f = widget_links().ctl_move_axis_mode;
  return f ? f(mode, axis, value) : E_UNIMPLEMENTED;
}

int move_axis(int direction, int axis) {
  auto& f = widget_links().ctl_move_axis;
  return f ? f(direction, axis) : E_UNIMPLEMENTED;
}

ui::MenuMouseWatch menu_mouse_watch() {
  return [](const ui::MouseEvent& e) {
    if (e.action == ui::MouseAction::Press && e.button == ui::MouseButton::Middle &&
        (e.modifiers & ui::kModAlt) == 0) {
      ui::beep(2300, 10);
      operator_stop();
    }
  };
}

}  // namespace tavix::widgets
