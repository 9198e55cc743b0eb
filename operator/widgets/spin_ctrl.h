#pragma once
// The pair of spin arrows beside an integer field: each click on the upper
// arrow steps the bound field by +1, on the lower arrow by -1.

#include "platform/ui/window.h"

namespace tavix::widgets {

class CNumBut;
class CNumericEdit;

class CIntSpinCtrl : public ui::Window {
 public:
  // Exactly one binding is set; each clears the other.
  void BindNumBut(CNumBut* b) {
    num_but_ = b;
    numeric_edit_ = nullptr;
  }
  void BindNumericEdit(CNumericEdit* e) {
    numeric_edit_ = e;
    num_but_ = nullptr;
  }
  // A click with delta 0 or below (the upper arrow) steps +1, else -1.
  void Delta(int delta);

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;

 private:
  CNumBut* num_but_ = nullptr;
  CNumericEdit* numeric_edit_ = nullptr;
};

}  // namespace tavix::widgets
