#pragma once
// Up to eight radio buttons bound to one int: clicking a button stores its
// value; a button shows its mark while the int equals its value.

#include <array>
#include <string>

#include "operator/widgets/dialog_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace tavix::widgets {

inline constexpr int kMaxRadioButtons = 8;

class CRadioButton : public ui::Window {
 public:
  int value = 0;
  int* bound = nullptr;
  void (*on_select)(int value) = nullptr;
  void (*on_data)(int user_value) = nullptr;
  int user_value = 0;
  std::string caption;
  // Stores the value and runs the selection and data callbacks.
  void Click();
  bool marked() const { return bound != nullptr && *bound == value; }

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;
  std::intptr_t on_message(int msg, std::intptr_t, std::intptr_t) override;
};

class CRadioBox : public ui::Window {
 public:
  // More than eight buttons: an error window, eight made. Columns 0 means
  // one column per button; buttons beyond the columns continue right.
  void Create(const char* label, int count, const char* const* names, const int* values, int* bound,
              const ui::Rect& rect, ui::Window* parent, int columns, bool move_only);
  void SetOnSelect(void (*cb)(int value));
  void SetOnSelectWithData(void (*cb)(int user_value), int user_value);
  void Refresh();
  void Enable(bool on);
  void Show(bool on);
  // Clicks the first button whose caption starts the text (any case).
  void SelectByName(const std::string& text);
  int count() const { return count_; }
  CRadioButton& button(int i) { return buttons_[static_cast<size_t>(i)]; }

 protected:
  void on_destroy() override { created_ = false; }

 private:
  ui::Label label_;
  std::array<CRadioButton, kMaxRadioButtons> buttons_;
  int* bound_ = nullptr;
  int count_ = 0;
  int help_counter_ = 0;
  bool created_ = false;
};

}  // namespace tavix::widgets
