#pragma once
// A button that keeps something moving only while it is held: the press
// starts it, and the release, the pointer leaving the button (also seen as a
// move outside it while the button holds the pointer), the button losing the
// keyboard focus or its window going away stop it. Whatever starts an axis
// from a button of the bar or run control goes through one of these.

#include <functional>
#include <memory>
#include <string>

#include "operator/widgets/push_button.h"
#include "platform/ui/window.h"

namespace tavix::widgets {

class HoldButton : public CPushButton {
 public:
  HoldButton() = default;
  ~HoldButton() override;
  HoldButton(const HoldButton&) = delete;
  HoldButton& operator=(const HoldButton&) = delete;
  // `on_hold(true)` when pressed with `button`, `on_hold(false)` once when let go.
  void SetHold(ui::MouseButton button, std::function<void(bool held)> on_hold);
  // A second mouse button of the same button doing something else while held.
  void SetSecondHold(ui::MouseButton button, std::function<void(bool held)> on_hold);
  bool held() const { return held_ != ui::MouseButton::None; }
  // How many hold buttons of the program are held down now.
  static int held_count();

 protected:
  void on_mouse(const ui::MouseEvent& e) override;
  void on_focus(bool gained) override;
  void on_destroy() override;

 private:
  void let_go();
  void set_held(ui::MouseButton b);

  ui::MouseButton first_button_ = ui::MouseButton::Left, second_button_ = ui::MouseButton::None;
  std::function<void(bool)> first_, second_;
  ui::MouseButton held_ = ui::MouseButton::None;
  // False once the button is gone: a start that handled window events
  // finds out whether its button is still there.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavix::widgets
