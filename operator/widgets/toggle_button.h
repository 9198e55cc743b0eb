#pragma once
// A multi-state choice: a ToggleDesc binds an int to a list of state names;
// each click on a CToggleButton steps the int to the next state (wrapping)
// once the descriptor's callback agrees, and the label is the state's name.

#include <array>
#include <cstdint>

#include "operator/widgets/push_button.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace tavix::widgets {

// Asked before a state is taken: 0 accepts, anything else refuses.
using ToggleCallback = std::int16_t (*)(int state, int argument);

// The argument value that means "none": the callback then receives 0.
inline constexpr int kNoToggleArgument = -888;
inline constexpr int kToggleBoundSlots = 5;

struct ToggleDesc {
  int* value = nullptr;          // the bound state, 0 .. count-1
  std::int32_t count = 0;
  const char* const* names = nullptr;  // count entries
  std::int32_t active_at_run_time = 0;
  const int* colours = nullptr;  // text colour per state (first 16); null or a first -1: none
  ToggleCallback callback = nullptr;
  std::int32_t argument = kNoToggleArgument;
  std::int32_t reserved = 0;
  std::int32_t base_value = 0;  // written by the choice list: value = index + base
  std::array<ui::Window*, kToggleBoundSlots> bound_controls{};  // filled in creation order
  ui::Window* window = nullptr;  // the last toggle window made from it
};

// Enters `control` in the first free bound-control slot; false when all
// five are taken.
bool register_bound_control(ToggleDesc& d, ui::Window* control);
// Asks the descriptor's callback for `state` as toggles and choice lists do
// (level-5 log lines); 0 without a callback.
int ask_toggle_callback(ToggleCallback cb, int state, int argument);

class CToggleButton : public ui::Window {
 public:
  void Create(const ui::Rect& rect, ui::Window* parent, ToggleDesc* desc);
  // With a label: the left half holds it (right-aligned), the toggle the
  // right half.
  void CreateLabelled(const char* label, const ui::Rect& rect, ui::Window* parent, ToggleDesc* desc);
  // A negative state steps to the next one; out-of-range states become 0.
  void SetState(int state);
  void Disable(bool on) { enable(!on); }
  void SetLocked(bool on) { locked_ = on; }
  void SetOnToggle(ToggleCallback cb) { callback_ = cb; }
  void SetOnRightClick(ButtonCallback cb) { right_release_ = cb; }
  void SetOnShiftDown(ButtonCallback cb) { shift_press_ = cb; }
  void SetOnShiftClick(ButtonCallback cb) { shift_click_ = cb; }

  ToggleDesc* desc() const { return desc_; }
  // The label shown now: the bound state's name.
  std::string shown_text() const;

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;
  void on_key(const ui::KeyEvent& e) override;
  void on_destroy() override;

 private:
  int value() const { return desc_ != nullptr && desc_->value != nullptr ? *desc_->value : 0; }
  void set_value(int v) {
    if (desc_ != nullptr && desc_->value != nullptr) *desc_->value = v;
  }
  bool blocked_at_run_time() const;

  ui::Label label_;
  ToggleDesc* desc_ = nullptr;
  int argument_ = 0;
  int pressed_ = 0;
  ToggleCallback callback_ = nullptr;
  ButtonCallback right_release_ = nullptr;
  ButtonCallback shift_click_ = nullptr;
  ButtonCallback shift_press_ = nullptr;
  bool created_ = false;
  bool locked_ = false;
};

}  // namespace tavix::widgets
