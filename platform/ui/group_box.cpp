#include "platform/ui/group_box.h"

#include <QGroupBox>

#include "platform/ui/window_host.h"

namespace tavix::ui {

bool GroupBox::make_widget(Window* parent, WindowKind) {
  QWidget* pw = container_of(parent);
  if (pw == nullptr) return false;
  auto* g = new QGroupBox(pw);  // owned by its parent widget
  g->setAttribute(Qt::WA_TransparentForMouseEvents);
  attach(this, g);
  return true;
}

}  // namespace tavix::ui
