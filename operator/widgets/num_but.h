#pragma once
// The older numeric field: shows a bound int or float through a printf
// format and takes typed numbers through its own key buffer (never through
// an edit control). Made from a NumericDesc.

#include <memory>
#include <string>

#include "operator/widgets/key_buffer.h"
#include "operator/widgets/numeric_desc.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace tavix::widgets {

class CIntSpinCtrl;
class CNumBut;

using NumButCallback = void (*)(ui::Window* control, int value);
using NumButChange = void (*)(float value);
using NumButIndexedChange = void (*)(int index, float value);
using NumButSource = float (*)(int index);
using NumButKeyUp = void (*)(int key, int repeat, int flags, int value);

class CNumBut : public ui::Window {
 public:
  CNumBut();
  ~CNumBut() override;

  // Label, field and (for integer fields when `spin`) spin arrows from the
  // descriptor; a second call only moves them.
  void CreateFromField(const ui::Rect& rect, ui::Window* parent, int id, NumericDesc* desc, bool spin = false);
  void SetFormat(int digits, int decimals);
  // 1 when `value` may be stored, else shows the refusal and returns 0.
  int CheckRange(float value);
  // Integer fields: adds the step within the limits and runs the callbacks.
  void Step(std::int16_t step);

  void SetOnChange(NumButChange cb) { change_ = cb; }
  void SetOnChangeIndexed(NumButIndexedChange cb, int index) {
    indexed_change_ = cb;
    value_index_ = index;
  }
  void SetValueSource(NumButSource cb) { value_source_ = cb; }
  void SetNotifyWindow(ui::Window* w) { notify_ = w; }
  void SetOnRightPress(NumButCallback cb, int value) {
    right_press_ = cb;
    right_value_ = value;
  }
  void SetOnMiddlePress(NumButCallback cb, int value) {
    middle_press_ = cb;
    middle_value_ = value;
  }
  void SetOnKeyUp(NumButKeyUp cb, int value) {
    key_up_ = cb;
    key_up_value_ = value;
  }
  void SetActiveAtRunTime(int v) { active_at_run_time_ = v; }

  // The text shown now: the typed entry while one runs, else the value.
  std::string shown_text() const;
  const std::string& format() const { return format_; }
  bool editing() const { return buffer_.editing(); }
  CIntSpinCtrl* spin() const { return spin_.get(); }

 protected:
  void on_paint(ui::Painter& p) override;
  void on_key(const ui::KeyEvent& e) override;
  void on_mouse(const ui::MouseEvent& e) override;
  void on_focus(bool gained) override;
  std::intptr_t on_message(int msg, std::intptr_t wparam, std::intptr_t lparam) override;
  void on_destroy() override;

 private:
  bool integer() const { return number_type_ != kNumReal; }
  EntryRules rules() const;
  float current() const;
  void store(float v);
  void type(int c);
  void deliver(int c, float v);
  std::string value_text() const;

  ui::Colour back_colour_;
  ui::Colour text_colour_ = 0;
  int read_only_ = 0;
  int value_index_ = 0;
  std::int32_t number_type_ = kNumReal;
  int allow_negative_ = 1;
  int digits_ = 4;
  int decimals_ = 2;
  int has_maximum_ = 0;
  int has_minimum_ = 0;
  int active_at_run_time_ = 1;
  NumButChange change_ = nullptr;
  std::string format_ = "%6.2f";
  bool focused_ = false;
  BoundNumber value_;
  NumericDesc* desc_ = nullptr;
  NumButCallback right_press_ = nullptr;
  int right_value_ = 0;
  NumButCallback middle_press_ = nullptr;
  int middle_value_ = 0;
  NumButKeyUp key_up_ = nullptr;
  int key_up_value_ = 0;
  NumButSource value_source_ = nullptr;
  NumButIndexedChange indexed_change_ = nullptr;
  ui::Label label_;
  ui::Window* notify_ = nullptr;
  std::unique_ptr<CIntSpinCtrl> spin_;
  int highest_digit_ = '9';
  KeyBuffer buffer_;
  bool shows_refused_digit_ = false;
};

}  // namespace tavix::widgets
