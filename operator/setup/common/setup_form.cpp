/*
 * Lays controls out on a two-column grid and binds the input controls to the caller's variables.
 * After begin sets the dialog and geometry, number, choice and check each take the next half-width
 * cell, while heading and take_rows use whole rows; one slot counter tracks the position. Controls
 * are kept in deques and entered in a map by label for later lookup and refresh. create_page_top
 * works apart from the form and places the buttons and heading at the top of a page.
 */
#include "operator/setup/common/setup_form.h"

#include <algorithm>
#include <cstring>

#include "common/log.h"
#include "operator/shell/messages.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/painter.h"

namespace tavix::setup {

void create_page_top(widgets::CDialogWindow& d, ui::Button& reload, ui::Label& title, std::string_view heading,
                     std::span<ui::Button> buttons, std::span<const widgets::ButtonSpec> specs, int width, int row) {
  if (widgets::widget_state().tavix_colour) d.SetBackColour(widgets::kTavixGreen);
  const int u = row * 2;
  // Leaves room for two more shares than there are buttons: width 640 with 4 specs gives 600 / 6 =
  // 100.
  const int bw = (width - 40) / static_cast<int>(specs.size() + 2);
  const int reload_width = std::max(bw, widgets::button_width_for("Reload"));
  widgets::create_button(reload, d, ui::Rect{10, 6, 10 + reload_width, 6 + u}, "Reload", widgets::kCmdExtra1,
                         "Reload Default Settings from disk");
  widgets::create_label(title, d, ui::Rect{20 + reload_width, 6, width - 10, 6 + u}, heading, ui::kAlignCentre);
  widgets::create_button_row(buttons, specs, d, width, bw, 12 + u);
}

void SetupForm::begin(widgets::CDialogWindow& dialog, int top, int width, int row) {
  // Needed before any control is added, because the other methods use dialog_ without a null
  // check.
  dialog_ = &dialog;
  top_ = top;
  width_ = width;
  row_ = row;
  slot_ = 0;
}

int SetupForm::width_for(int width, std::initializer_list<std::string_view> labels) {
  // A list's label may take two thirds of its cell; a cell is half the page
  // less the margins (see cell()).
  for (std::string_view label : labels) {
    const int needed = ui::measure_text(widgets::window_metrics().dialog_font, label).width + 2;
    // Rounds up so the label still fits: a 99 pixel text needs 101, giving a page width of 334, a
    // cell of 152 and two thirds of that just over 101.
    width = std::max(width, (needed * 3 + 1) / 2 * 2 + 30);
  }
  return width;
}

ui::Rect SetupForm::cell() {
  // Even slots go left and odd ones right: with width_ 630 a column is 300 wide and starts at 10
  // or 320, and slot 3 is the right cell of the second row.
  const int column = (width_ - 30) / 2;
  const int left = 10 + (slot_ % 2) * (column + 10);
  const int top = top_ + (slot_ / 2) * step();
  ++slot_;
  return ui::Rect{left, top, left + column, top + row_};
}

void SetupForm::new_row() {
  if (slot_ % 2 != 0) ++slot_;
}

ui::Rect SetupForm::take_rows(int rows) {
  new_row();
  const int top = top_ + (slot_ / 2) * step();
  // Adding two slots per row keeps the counter even, so the next cell starts at the left below the
  // block.
  slot_ += 2 * rows;
  return ui::Rect{10, top, width_ - 10, top + rows * step() - 4};
}

widgets::CNumericEdit& SetupForm::number(const NumberSpec& s) {
  // The control is given this descriptor's address. Appending to a deque does not move its
  // elements, so the address stays valid as fields are added.
  widgets::NumericDesc& d = descs_.emplace_back();
  // A long label is cut to fit the descriptor, but the lookup map below keeps it whole.
  std::strncpy(d.label, s.label, sizeof d.label - 1);
  const bool integer = s.value.integer != nullptr;
  d.number_type = integer ? widgets::kNumInteger : widgets::kNumReal;
  d.digits = 5;
  d.decimals = integer ? 0 : s.decimals;
  d.allow_negative = s.negative ? 1 : 0;
  d.has_maximum = s.maximum != 0.0f ? 1 : 0;
  d.maximum = s.maximum;
  d.has_minimum = s.has_minimum ? 1 : 0;
  d.minimum = s.minimum;
  d.active_at_run_time = s.at_run_time ? 1 : 0;
  d.value = s.value;
  widgets::number_format(d);
  widgets::CNumericEdit& f = numbers_.emplace_back();
  f.CreateInDialog(cell(), *dialog_, &d, false);
  // An empty tip means no tool tip; the pointer itself must not be null.
  if (*s.tip != '\0') (void)dialog_->tool_tip().AddControlTip(f, s.tip);
  by_label_[s.label] = &f;
  return f;
}

widgets::CMultiSelect& SetupForm::choice(const char* label, int* value, std::vector<const char*> names,
                                         const char* tip, int base) {
  // The descriptor points into this stored vector. Only the pointers are kept, not the texts, so
  // the caller's strings must stay alive.
  std::vector<const char*>& kept = names_.emplace_back(std::move(names));
  widgets::ToggleDesc& d = toggles_.emplace_back();
  d.value = value;
  d.count = static_cast<std::int32_t>(kept.size());
  d.names = kept.data();
  widgets::CMultiSelect& c = choices_.emplace_back();
  c.CreateInDialog(label, cell(), *dialog_, &d, -1, base, value, false);
  if (*tip != '\0') (void)dialog_->tool_tip().AddControlTip(c, tip);
  // A repeated label replaces the earlier entry, so lookup finds the newest control while refresh
  // still reaches both.
  by_label_[label] = &c;
  toggles_by_label_[label] = &d;
  return c;
}

widgets::CCheckBox& SetupForm::check(const char* label, int* value, const char* tip) {
  widgets::CCheckBox& b = checks_.emplace_back();
  b.Create(label, cell(), dialog_, value, dialog_->NextControlId(), false);
  if (*tip != '\0') (void)dialog_->tool_tip().AddControlTip(b, tip);
  by_label_[label] = &b;
  return b;
}

ui::Label& SetupForm::heading(std::string_view text) {
  const ui::Rect r = take_rows(1);
  ui::Label& l = labels_.emplace_back();
  widgets::create_label(l, *dialog_, r, text, ui::kAlignCentre);
  by_label_[std::string(text)] = &l;
  return l;
}

widgets::ToggleDesc* SetupForm::toggle(std::string_view label) const {
  const auto it = toggles_by_label_.find(label);
  return it != toggles_by_label_.end() ? it->second : nullptr;
}

ui::Window* SetupForm::control(std::string_view label) const {
  const auto it = by_label_.find(label);
  return it != by_label_.end() ? it->second : nullptr;
}

void SetupForm::refresh() {
  for (widgets::CNumericEdit& f : numbers_) f.Refresh();
  for (widgets::CMultiSelect& c : choices_) c.Reload();
  for (widgets::CCheckBox& b : checks_) b.invalidate();
}

}  // namespace tavix::setup
