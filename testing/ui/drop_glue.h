#pragma once
// Drops for window tests: a drag carrying a picture, text or a file enters
// a window, moves to a point and is dropped there, as the window system
// delivers them at the end of a real drag.

#include <string>

#include "platform/ui/painter.h"
#include "platform/ui/window.h"

namespace tavix::testing {

struct DropResult {
  bool entered = false;  // the window took the drag in
  bool over = false;     // the move to the point was accepted
  bool dropped = false;  // the drop was accepted
};

DropResult drop_image(ui::Window& w, ui::Point at, const ui::Image& image);
DropResult drop_text(ui::Window& w, ui::Point at, const std::string& text);
DropResult drop_file(ui::Window& w, ui::Point at, const std::string& path);

}  // namespace tavix::testing
