#pragma once
// A drop-down choice list bound to a ToggleDesc: the bound value is the
// chosen index plus the descriptor's base value. Refuses changes while a run
// holds the descriptor; a veto callback may refuse any change.

#include <cstdint>

#include "operator/widgets/push_button.h"
#include "operator/widgets/toggle_button.h"
#include "platform/ui/controls.h"

namespace tavix::widgets {

class CDialogWindow;

using ChoiceSource = int (*)(int user_value);
using ChoiceChange = int (*)(int user_value, int value);

class CMultiSelect : public ui::ComboBox {
 public:
  // `value` null binds the descriptor's variable; `base` is written into
  // the descriptor. A second call only moves the windows.
  virtual void Create(const char* label, const ui::Rect& rect, ui::Window* parent, ToggleDesc* desc, int id,
                      int base, int* value, bool move_only);
  void CreateInDialog(const char* label, const ui::Rect& rect, CDialogWindow& dialog, ToggleDesc* desc, int id,
                      int base, int* value, bool move_only);
  void CreatePlain(const char* label, const ui::Rect& rect, ui::Window* parent, ToggleDesc* desc, int id);
  // Refills the list from the descriptor and selects the bound value.
  virtual void Reload();
  // Chooses `index` as the operator would, when it differs from the current.
  void SelectAndApply(int index);

  void SetOnSelect(ToggleCallback cb) { veto_ = cb; }
  void SetOnChange(ChoiceChange cb) { change_ = cb; }
  void SetValueSource(ChoiceSource cb) { source_ = cb; }
  void SetUserValue(int v) { user_value_ = v; }
  void SetOnRightClick(ButtonCallback cb) { right_ = cb; }
  void SetEnableFlag(const int* flag) { enable_flag_ = flag; }
  void SetNotifyWindow(ui::Window* w) { notify_ = w; }
  void Disable(bool on) { enable(!on); }

  int current_index() const { return current_; }

 protected:
  void on_choice(int index) override;
  void on_mouse(const ui::MouseEvent& e) override;
  void on_key(const ui::KeyEvent& e) override;
  std::intptr_t on_message(int msg, std::intptr_t, std::intptr_t) override;
  void on_destroy() override { created_ = false; }

  void place_label(ui::Window* parent_window, const char* label, const ui::Rect& rect, ui::Rect& list,
                   bool label_style_always);
  void first_create(ui::Window* parent, const ui::Rect& list, ToggleDesc* desc, int id, int base, int* value);
  // Re-reads the bound value (value source, range test) and selects it.
  void refresh_value();
  int value() const { return value_ != nullptr ? *value_ : 0; }

  ui::Label label_;
  ToggleDesc* desc_ = nullptr;
  int last_ = 0;
  int current_ = 0;
  int argument_ = 0;
  float label_fraction_ = 0.4f;
  float alt_label_fraction_ = 0;
  bool plain_ = false;
  ToggleCallback veto_ = nullptr;
  ButtonCallback right_ = nullptr;
  ChoiceSource source_ = nullptr;
  ChoiceChange change_ = nullptr;
  int user_value_ = 0;
  int* value_ = nullptr;
  const int* enable_flag_ = nullptr;
  ui::Window* notify_ = nullptr;
  bool created_ = false;
};

// As CMultiSelect, but the move-only argument (not a created flag) decides
// between moving and creating, and its label always has the standard style.
class CMultiCombo : public CMultiSelect {
 public:
  void Create(const char* label, const ui::Rect& rect, ui::Window* parent, ToggleDesc* desc, int id, int base,
              int* value, bool move_only) override;
};

}  // namespace tavix::widgets
