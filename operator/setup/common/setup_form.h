#pragma once
// The camera pages' controls laid out in rows of two columns on a setup
// page: numeric fields, choice lists, check boxes, headings, each bound to a
// field of the page's working copy and found again by its label.
//
// Window thread only.

#include <deque>
#include <initializer_list>
#include <span>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "operator/setup/common/setup_rules.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_edit.h"
#include "platform/ui/controls.h"

namespace tavix::setup {

// The top of a camera page: the reload image button (10507), the heading
// and the row of standard buttons; `buttons` and `specs` pair up.
void create_page_top(widgets::CDialogWindow& dialog, ui::Button& reload, ui::Label& title, std::string_view heading,
                     std::span<ui::Button> buttons, std::span<const widgets::ButtonSpec> specs, int width, int row);

struct NumberSpec {
  const char* label;
  widgets::BoundNumber value;
  bool negative = false;
  float minimum = 0;  // with has_minimum
  float maximum = 0;  // 0: no maximum
  int decimals = 0;   // 0 with an int value: an integer field
  const char* tip = "";
  bool has_minimum = false;
  bool at_run_time = false;
};

class SetupForm {
 public:
  // Rows start at `top`, `row` pixels high, across `width`.
  void begin(widgets::CDialogWindow& dialog, int top, int width, int row);
  // `width`, or the page width at which each of `labels` fits whole beside
  // its list in the dialog font, when that is more.
  static int width_for(int width, std::initializer_list<std::string_view> labels);

  widgets::CNumericEdit& number(const NumberSpec& spec);
  // `base` is what the first entry stores (-1 for an axis list led by "No Axis").
  widgets::CMultiSelect& choice(const char* label, int* value, std::vector<const char*> names, const char* tip,
                                int base = 0);
  widgets::CCheckBox& check(const char* label, int* value, const char* tip);
  // A text across the whole row.
  ui::Label& heading(std::string_view text);
  // Moves to the start of the next row.
  void new_row();
  // A rectangle across the whole width, `rows` high, at the current row.
  ui::Rect take_rows(int rows);

  // The list labelled `label`'s descriptor (its names may be replaced, then
  // the list reloaded), or null.
  widgets::ToggleDesc* toggle(std::string_view label) const;
  // The control labelled `label`, or null.
  ui::Window* control(std::string_view label) const;
  // Every control shows its bound value again.
  void refresh();
  int bottom() const { return top_ + (slot_ / 2 + 1) * step(); }

 private:
  ui::Rect cell();
  int step() const { return row_ + 4; }

  widgets::CDialogWindow* dialog_ = nullptr;
  int top_ = 0;
  int width_ = 0;
  int row_ = 0;
  int slot_ = 0;
  std::deque<widgets::NumericDesc> descs_;
  std::deque<widgets::CNumericEdit> numbers_;
  std::deque<widgets::ToggleDesc> toggles_;
  std::deque<std::vector<const char*>> names_;
  std::deque<widgets::CMultiSelect> choices_;
  std::deque<widgets::CCheckBox> checks_;
  std::deque<ui::Label> labels_;
  std::map<std::string, ui::Window*, std::less<>> by_label_;
  std::map<std::string, widgets::ToggleDesc*, std::less<>> toggles_by_label_;
};

}  // namespace tavix::setup
