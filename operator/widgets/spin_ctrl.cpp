#include "operator/widgets/spin_ctrl.h"

#include "operator/widgets/num_but.h"
#include "operator/widgets/numeric_edit.h"
#include "platform/ui/app.h"

namespace tavix::widgets {

void CIntSpinCtrl::Delta(int delta) {
  int step = delta <= 0 ? +1 : -1;
  if (num_but_ != nullptr) num_but_->Step(static_cast<std::int16_t>(step));
  else if (numeric_edit_ != nullptr) numeric_edit_->Step(step);
}

void CIntSpinCtrl::on_paint(ui::Painter& p) {
  ui::Size s = client_size();
  int half = s.height / 2;
  ui::Colour face = ui::button_face_colour();
  p.fill_rect(ui::Rect{0, 0, s.width, s.height}, face);
  p.set_pen(ui::Pen{ui::rgb(0, 0, 0), 1});
  p.set_brush(ui::Brush{face, true});
  p.rectangle(ui::Rect{0, 0, s.width, half});
  p.rectangle(ui::Rect{0, half, s.width, s.height});
  p.text(ui::Rect{0, 0, s.width, half}, "^", ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
  p.text(ui::Rect{0, half, s.width, s.height}, "v", ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
}

void CIntSpinCtrl::on_mouse(const ui::MouseEvent& e) {
  if (e.action != ui::MouseAction::Press || e.button != ui::MouseButton::Left) return;
  Delta(e.pos.y < client_size().height / 2 ? -1 : +1);
}

}  // namespace tavix::widgets
