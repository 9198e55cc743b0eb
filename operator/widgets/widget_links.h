#pragma once
// Where widgets reach the controller: the operator stop and the axis jog.
// Each slot answers E_UNIMPLEMENTED ("not built") until the program's
// composition root installs the controller link's wrappers.

#include <functional>

#include "platform/ui/menus.h"

namespace tavix::widgets {

struct WidgetLinks {
  // The operator's stop of the rig; returns an engine status.
  std::function<int()> tio_stop;
  // Jog one axis: mode 1 axis, 2 Cartesian axis; value +1, -1, 0 (stop).
  std::function<int(int mode, int axis, float value)> ctl_move_axis_mode;
  // Move one axis: direction 1 forward, 2 backward, 0 stop.
  std::function<int(int direction, int axis)> ctl_move_axis;
  // True when Cartesian axis `axis` is under Cartesian control.
  std::function<bool(int axis)> is_cart_axis_controlled;
};

WidgetLinks& widget_links();
void reset_widget_links();

int operator_stop();
int jog_axis_mode(int mode, int axis, float value);
int move_axis(int direction, int axis);

// The watch every widget context menu runs while it is open: a middle-button
// press without Alt beeps (2300 Hz, 10 ms) and stops the rig.
ui::MenuMouseWatch menu_mouse_watch();

}  // namespace tavix::widgets
