#pragma once
// The number box of setup pages, calculators and tools: an edit field bound
// to one int or float variable through a NumericDesc, with an optional label
// to its left and optional spin arrows to its right. Typed numbers commit
// with Enter, by leaving the field, or with an operator key that combines
// them with the variable's current value.

#include <memory>
#include <string>

#include "operator/widgets/numeric_desc.h"
#include "platform/ui/controls.h"

namespace tavix::widgets {

class CDialogWindow;
class CIntSpinCtrl;
class CNumericEdit;

using NumericAction = void (*)(CNumericEdit* field, int value);
using NumericKeyUp = void (*)(int key, int repeat, int flags, int value);
using NumericSource = float (*)(int index);
using NumericIndexedChange = void (*)(int index, float value);
using NumericChange = void (*)(float value);
using NumericOperator = void (*)(float entered, int index, int key);

// Context-menu commands of the field.
enum NumericMenuCommand : int {
  kNumUndo = 100,
  kNumStore = 101,
  kNumCut = 102,
  kNumCopy = 103,
  kNumPaste = 104,
  kNumDelete = 105,
  kNumSelectAll = 106,
  kNumMiddle = 107,
};

class CNumericEdit : public ui::Edit {
 public:
  CNumericEdit();
  ~CNumericEdit() override;

  // Label, spin arrows and field from the descriptor; a second call (or
  // move_only on a live field) only moves them.
  void Create(const ui::Rect& rect, ui::Window* parent, int id, NumericDesc* desc, bool move_only);
  void CreateInDialog(const ui::Rect& rect, CDialogWindow& dialog, NumericDesc* desc, bool move_only);
  void CreateWithSpin(const ui::Rect& rect, CDialogWindow& dialog, NumericDesc* desc, bool move_only);
  // A field without label bound to `value` and passed `index` in callbacks.
  void CreateBound(const ui::Rect& rect, ui::Window* parent, int id, NumericDesc* desc, int index, BoundNumber value,
                   bool move_only);
  void CreateBoundInDialog(const ui::Rect& rect, CDialogWindow& dialog, NumericDesc* desc, int index,
                           BoundNumber value, bool move_only);

  void ApplyDesc(const NumericDesc& desc);
  void SetFormat(int digits, int decimals);
  void Refresh();
  // Stores into the bound variable (integers truncate); no redisplay.
  void SetValue(float value);
  void Step(int delta);
  void Show(int show);
  void SetReadOnly(bool on);
  // From the next refresh on, read only while *source != 0 (polarity true)
  // or == 0 (polarity false).
  void SetEnableSource(const int* source, bool polarity);
  void SetOnChange(NumericChange cb) { change_ = cb; }
  void SetOnChangeIndexed(NumericIndexedChange cb) { indexed_change_ = cb; }
  void SetOperatorCallback(NumericOperator cb) { operator_cb_ = cb; }
  void SetValueSource(NumericSource cb) { value_source_ = cb; }
  void SetNotifyWindow(ui::Window* w) { notify_ = w; }
  void SetStoreAction(NumericAction cb, int value, const std::string& text);
  void SetMiddleAction(NumericAction cb, int value, const std::string& text);
  void SetOnKeyUp(NumericKeyUp cb, int value);
  void SelectAllAndRedraw();
  void SelectAllAndFocus();
  // Keeps the field's and label's own font instead of the dialog font.
  void KeepOwnFont(bool on) { keep_own_font_ = on; }

  // Commits the window text with a key: Enter, Escape or an operator.
  void Commit(int key);
  // 1 when `value` may be stored, else shows the refusal and returns 0.
  int CheckRange(float value);

  bool edited() const { return edited_; }
  const std::string& format() const { return format_; }
  int index() const { return index_; }
  bool is_read_only() const { return read_only_; }
  ui::Label& label() { return label_; }
  CIntSpinCtrl* spin() const { return spin_.get(); }

 protected:
  void on_key(const ui::KeyEvent& e) override;
  void on_mouse(const ui::MouseEvent& e) override;
  void on_focus(bool gained) override;
  std::intptr_t on_message(int msg, std::intptr_t wparam, std::intptr_t lparam) override;
  void on_command(int command_id) override;
  void on_destroy() override;

 private:
  bool integer() const { return number_type_ != kNumReal; }
  float current_value() const;
  void store(float v);
  void make_window(const ui::Rect& r, ui::Window* parent, int id, bool bound);
  void show_menu();
  bool type_char(int c, bool ctrl);

  bool has_label_ = false;
  bool keep_own_font_ = false;
  ui::Label label_;
  ui::Window* notify_ = nullptr;
  NumericAction store_action_ = nullptr;
  int store_value_ = 0;
  NumericAction middle_action_ = nullptr;
  int middle_value_ = 0;
  NumericKeyUp key_up_ = nullptr;
  int key_up_value_ = 0;
  NumericSource value_source_ = nullptr;
  NumericIndexedChange indexed_change_ = nullptr;
  NumericChange change_ = nullptr;
  NumericOperator operator_cb_ = nullptr;
  std::string store_text_ = "Store";
  std::string middle_text_ = "Middle";
  std::unique_ptr<CIntSpinCtrl> spin_;
  bool spin_requested_ = false;
  bool click_selected_ = false;
  std::int32_t number_type_ = kNumReal;
  std::int32_t allow_negative_ = 0;
  bool edited_ = false;
  int digits_ = 0;
  int decimals_ = 0;
  int digits_plus_decimals_ = 0;
  std::int32_t has_maximum_ = 0;
  std::int32_t has_minimum_ = 0;
  float maximum_ = 0;
  float minimum_ = 0;
  BoundNumber value_;
  NumericDesc* desc_ = nullptr;
  bool read_only_ = false;
  bool active_at_run_time_ = false;
  bool enable_polarity_ = false;
  const int* enable_source_ = nullptr;
  int step_ = 1;
  int index_ = -1;
  bool created_ = false;
  std::string format_ = "%4.2f";
};

}  // namespace tavix::widgets
