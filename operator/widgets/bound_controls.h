#pragma once
// The simple bound controls of pages: a check box bound to an int, a text
// field bound to a character buffer and a label showing a bound text. Each
// writes its variable as soon as the operator acts and re-reads it on the
// refresh message.

#include <functional>
#include <string>
#include <utility>

#include "operator/widgets/push_button.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace tavix::widgets {

class CDialogWindow;

class CCheckBox : public ui::Window {
 public:
  // The label takes the rectangle less its rightmost row height, the box
  // the square at the right. A second call only moves them.
  void Create(const char* label, const ui::Rect& rect, ui::Window* parent, int* value, int id, bool move_only);
  void CreatePlain(const char* label, const ui::Rect& rect, ui::Window* parent, int* value, int id);
  void SetOnChange(void (*cb)(int value)) { change_ = cb; }
  // As SetOnChange, for a window that owns the box and must hear of it.
  void SetOnToggle(std::function<void(int value)> cb) { toggle_ = std::move(cb); }
  bool checked() const { return value_ != nullptr && *value_ != 0; }

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;
  void on_key(const ui::KeyEvent& e) override;
  std::intptr_t on_message(int msg, std::intptr_t, std::intptr_t) override;
  void on_destroy() override { created_ = false; }

 private:
  int* value_ = nullptr;
  ui::Label label_;
  void (*change_)(int) = nullptr;
  std::function<void(int)> toggle_;
  bool created_ = false;
  bool plain_ = false;
};

class CTextEdit : public ui::Edit {
 public:
  // `buffer` holds at least `limit` characters with its terminating zero.
  // Every call creates the windows anew.
  void Create(const char* label, const ui::Rect& rect, ui::Window* parent, char* buffer, int id, int limit);
  void CreateInDialog(const char* label, const ui::Rect& rect, CDialogWindow& dialog, char* buffer, int id,
                      int limit);
  void SetOnEnter(void (*cb)()) { commit_ = cb; }
  void Disable(bool on) { enable(!on); }
  bool modified() const { return modified_; }

 protected:
  void on_key(const ui::KeyEvent& e) override;
  void on_focus(bool gained) override;
  std::intptr_t on_message(int msg, std::intptr_t, std::intptr_t) override;

 private:
  void commit();

  ui::Label label_;
  int limit_ = 0;
  char* buffer_ = nullptr;
  bool modified_ = false;
  void (*commit_)() = nullptr;
};

class CLabel : public ui::Window {
 public:
  // Id -1 takes the next label id of the dialog framework.
  void CreateWithId(const ui::Rect& rect, ui::Window* parent, const char* const* bound_text, int id);
  void Create(const ui::Rect& rect, ui::Window* parent, const char* const* bound_text) {
    CreateWithId(rect, parent, bound_text, 0);
  }
  void CreateWithString(const ui::Rect& rect, ui::Window* parent, const std::string* bound, int id);
  // An unbound label showing at most 64 characters of `text`.
  void CreateFixed(const ui::Rect& rect, ui::Window* parent, const char* text);
  void SetFont(const ui::Font& f);
  void SetColours(ui::Colour back, ui::Colour text) {
    back_ = back;
    text_colour_ = text;
    invalidate();
  }
  void SetOnLeftClick(ButtonCallback cb, int v) { left_ = cb; left_value_ = v; }
  void SetOnMiddleClick(ButtonCallback cb, int v) { middle_ = cb; middle_value_ = v; }
  void SetOnRightClick(ButtonCallback cb, int v) { right_ = cb; right_value_ = v; }
  // The text drawn now.
  std::string shown_text();

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;

 private:
  ui::Colour back_;
  ui::Colour text_colour_ = 0;
  ui::Font font_;
  const char* const* bound_text_ = nullptr;
  const std::string* bound_string_ = nullptr;
  std::string own_ = "Default";
  ButtonCallback left_ = nullptr;
  int left_value_ = 0;
  ButtonCallback middle_ = nullptr;
  int middle_value_ = 0;
  ButtonCallback right_ = nullptr;
  int right_value_ = 0;

 public:
  CLabel();
};

}  // namespace tavix::widgets
