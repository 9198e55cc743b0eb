#pragma once
// A titled frame drawn around a group of controls. The controls are its
// siblings, placed over it; the frame takes no input, so clicks on it reach
// the parent window.

#include "platform/ui/window.h"

namespace tavix::ui {

class GroupBox : public Window {
 protected:
  bool make_widget(Window* parent, WindowKind kind) override;
};

}  // namespace tavix::ui
