#pragma once
// The push button of pages, tool windows and the numeric editor's headings:
// a label or a bitmap, a text colour, a flat and a disabled look, and one
// callback per mouse event. A bitmap toggle flips a bound flag on every
// release.

#include <string>

#include "platform/ui/painter.h"
#include "platform/ui/window.h"

namespace tavix::widgets {

class CDialogWindow;

// A button or window callback: the control and the user value set with it.
using ButtonCallback = void (*)(ui::Window* control, int value);

class CPushButton : public ui::Window {
 public:
  void Create(const std::string& label, const ui::Rect& rect, ui::Window* parent, int id, bool move_only);
  void CreateInDialog(const std::string& label, const ui::Rect& rect, CDialogWindow& dialog, bool move_only);
  // A button showing `bitmap` (no label, no tab stop).
  void CreateBitmap(const ui::Rect& rect, const ui::Image& bitmap, ui::Window* parent, int id, bool move_only);
  void CreateBitmapToggle(const ui::Rect& rect, const ui::Image& bitmap, ui::Window* parent, int& flag,
                          bool move_only);

  // The label is also the window's text (its name), so what measures texts
  // sees the one it draws.
  void SetLabel(const std::string& text) {
    label_ = text;
    set_text(text);
    invalidate();
  }
  const std::string& label() const { return label_; }
  void SetTextColour(ui::Colour c) { text_colour_ = c; invalidate(); }
  void SetFlat(bool on) { flat_ = on; invalidate(); }
  void SetDisabled(bool on) { disabled_ = on; invalidate(); }
  // The face colour (0: the default face) and the inactive look (grey text).
  void SetFace(ui::Colour c) { if (face_ != c) { face_ = c; invalidate(); } }
  ui::Colour face() const { return face_; }
  bool SetInactive(int flag) {
    if (inactive_ != (flag != 0)) { inactive_ = flag != 0; invalidate(); }
    return inactive_;
  }
  bool inactive() const { return inactive_; }

  void SetOnClick(ButtonCallback cb) { click_ = cb; }
  void SetOnClickWithArg(ButtonCallback cb, int v) { click_ = cb; click_value_ = v; }
  void SetOnShiftClick(ButtonCallback cb) { shift_click_ = cb; }
  void SetOnShiftClickWithArg(ButtonCallback cb, int v) { shift_click_ = cb; click_value_ = v; }
  void SetCallback(ButtonCallback cb, int v) { left_press_ = cb; left_press_value_ = v; }
  void SetOnRightDown(ButtonCallback cb, int v) { right_press_ = cb; right_press_value_ = v; }
  void SetOnRightClick(ButtonCallback cb) { right_release_ = cb; }
  void SetOnRightClickWithArg(ButtonCallback cb, int v) { right_release_ = cb; right_release_value_ = v; }
  void SetOnMiddleDown(ButtonCallback cb) { middle_press_ = cb; }
  void SetOnMiddleDownWithArg(ButtonCallback cb, int v) { middle_press_ = cb; middle_press_value_ = v; }
  void SetOnMouseLeave(ButtonCallback cb, int v) { mouse_leave_ = cb; mouse_leave_value_ = v; }
  void SetHelp(const std::string& text, CDialogWindow& dialog);

  bool is_created() const { return created_; }
  // Runs the click action from code, as a release of the left button at the
  // button's top-left corner would.
  void Press();

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;
  void on_key(const ui::KeyEvent& e) override;
  void on_focus(bool gained) override;
  std::intptr_t on_message(int msg, std::intptr_t wparam, std::intptr_t lparam) override;
  void on_destroy() override;

 private:
  void make(const ui::Rect& rect, ui::Window* parent, int id, bool move_only, bool tab_stop);

  ui::Colour text_colour_ = 0;
  ui::Colour face_ = 0;
  bool inactive_ = false;
  std::string label_;
  ui::Image bitmap_;
  bool disabled_ = false;
  bool flat_ = false;
  bool toggles_ = false;
  int* bound_flag_ = nullptr;
  bool created_ = false;
  bool pressed_ = false;
  ButtonCallback left_press_ = nullptr;
  ButtonCallback right_press_ = nullptr;
  ButtonCallback click_ = nullptr;
  ButtonCallback middle_press_ = nullptr;
  ButtonCallback right_release_ = nullptr;
  ButtonCallback shift_click_ = nullptr;
  ButtonCallback mouse_leave_ = nullptr;
  int click_value_ = 0;
  int mouse_leave_value_ = 0;
  int left_press_value_ = 0;
  int right_press_value_ = 0;
  int middle_press_value_ = 0;
  int right_release_value_ = 0;
};

}  // namespace tavix::widgets
