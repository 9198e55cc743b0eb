/*
 * Shows and edits an axis's lookup table, which pairs positions of a controlling axis with
 * matching positions of this axis. Opening the page copies both columns from axis_work() into
 * g_values. The cells are bound to that copy, so typing, clearing a column and shifting rows touch
 * only g_values until Apply hands both columns to accept_lookup_table. Goto works the other way:
 * it takes its targets from axis_work(). A main-window timer runs while the page is open and is
 * killed when the window is destroyed.
 */
#include "operator/setup/axis/lookup_table_page.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/setup/axis/axis_copy.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/common/tool_fields.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/push_button.h"
#include "platform/ui/input.h"

namespace tavix::setup {

namespace {

// Period in milliseconds of the timer that show_algorithmic_setup starts, so four ticks a second.
constexpr int kRefreshMs = 250;
constexpr std::size_t kRows = Axisdata::kLookupCount;

constexpr ToolField kCellField{"", 5, 4, true};
constexpr ToolField kPositionField{"Posns ", 6, 4, true, true};
constexpr ToolField kControlAxisField{"Controlling Axis ", 2, 0, false, false, true, 0, true, 32};

void on_cell_store(widgets::CNumericEdit* cell, int column);

// A table cell: a key released in it may insert or delete a row.
class LookupCell : public widgets::CNumericEdit {
 public:
  int row = 0;

 protected:
  void on_key(const ui::KeyEvent& e) override {
    widgets::CNumericEdit::on_key(e);
    // Acting on the release gives one row edit per keystroke, since a held key repeats its press
    // and not its release. The base class has already handled the key by then.
    if (!e.down) edit_lookup_rows(e.key, (e.modifiers & ui::kModShift) != 0, e.scan_flags, row);
  }
};

void clear_column(int column);

// A column heading: a middle click, or Ctrl + left click, empties the column.
class ColumnHeading : public ui::Label {
 public:
  int column = 0;

 protected:
  void on_mouse(const ui::MouseEvent& e) override {
    if (e.action != ui::MouseAction::Press) return;
    const bool middle = e.button == ui::MouseButton::Middle;
    const bool ctrl_left = e.button == ui::MouseButton::Left && (e.modifiers & ui::kModControl) != 0;
    if (middle || ctrl_left) clear_column(column);
  }
};

struct Page : widgets::CDialogWindow {
  std::array<ui::Button, 2> buttons;
  widgets::CMultiSelect control_list;
  widgets::CNumericEdit control_field;
  widgets::CNumericEdit position;
  std::array<ColumnHeading, 2> headings;
  std::array<ui::Label, kRows> numbers;
  std::array<std::array<LookupCell, kRows>, 2> cells;
  std::array<widgets::CPushButton, kRows> gotos;
};

// Cells and the position field are bound to addresses inside this object, so it has to outlive the
// window. Row edits move values between elements and never move the elements themselves.
LookupPageValues g_values;
widgets::CDialogWindow* g_owner = nullptr;
widgets::NumericDesc g_cell_desc{};
widgets::NumericDesc g_position_desc{};
widgets::NumericDesc g_control_desc{};
widgets::ToggleDesc g_control_names{};
// The list's own copy of the axis names: renaming an axis never leaves it
// pointing at a freed text.
std::vector<std::string> g_axis_name_texts;
// Points into the strings of g_axis_name_texts, so it must be rebuilt whenever that vector is
// reassigned or resized, as build() does.
std::vector<const char*> g_axis_names;

// The cast holds because build() is the one place that opens a window through g_owner, and it
// opens a Page. The result is null while the page is closed.
Page* page() { return static_cast<Page*>(g_owner); }

// Column 0 is the controlling axis and any other number means this axis, so callers check the
// range themselves.
std::array<float, kRows>& column_values(int column) { return column == 0 ? g_values.controller : g_values.axis; }

void refresh_cells() {
  if (Page* d = page()) {
    for (auto& column : d->cells) {
      for (LookupCell& c : column) c.Refresh();
    }
  }
}

void clear_column(int column) {
  column_values(column).fill(blank_float());
  refresh_cells();
}

// Overwrites both columns of g_values, so edits that were not applied are lost. It does not
// repaint; a caller with an open window follows it with refresh_cells().
void take_working_copy() {
  const Axisdata& w = axis_work();
  std::copy(w.lookup_controller.begin(), w.lookup_controller.end(), g_values.controller.begin());
  std::copy(w.lookup_axis.begin(), w.lookup_axis.end(), g_values.axis.begin());
}

// The Store action of a cell: the live position of its column's axis.
void on_cell_store(widgets::CNumericEdit* cell, int column) {
  const int axis = column == 0 ? axis_work().lookup_control_axis : axis_work().axis_number;
  float position = 0.0f;
  // With no axis chosen (a negative number) or a failed read, the cell keeps its old value.
  if (axis < 0 || link::ctl_get_axis_position(1, axis, &position) != 0) return;
  cell->SetValue(position);
  cell->Refresh();
}

void on_apply(widgets::CDialogWindow*, int) {
  (void)accept_lookup_table(g_values.controller.data(), g_values.axis.data());
}

void on_goto(ui::Window* button, int row) { goto_lookup_row(button, row); }

// The refresh timer dies with the window, however it is closed.
void on_destroyed(int) {
  if (shell::CMainWindow* main = shell::main_window()) main->kill_timer(shell::TIMER_ALGORITHMIC_SETUP);
}

void build() {
  const int row = tool_row_height();
  const int step = row + 6;
  // A 1280-wide screen gives 600. A 640-wide one would give 300, so the minimum of 420 applies.
  const int width = std::max(tool_screen_width() * 300 / 640, 420);
  // The height is a fixed number of steps and is not worked out from kRows: the headings sit two
  // steps down and table row n sits n + 2 steps down. A larger kLookupCount may need a larger
  // height here.
  const int height = 26 * step;
  auto made = std::make_unique<Page>();
  // Taken before the move below gives the page away. It may be used only once OpenCentered has
  // returned a window.
  Page* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Algorithmic Setup", width, height, &g_owner, 0,
                                           nullptr) == nullptr) {
    return;
  }
  d->SetApplyCallback(on_apply, 0);
  d->set_command(widgets::kCmdExit, exit_algorithmic_setup, 0);
  d->SetDestroyCallback(on_destroyed, 0);
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{
      {"Apply", widgets::kCmdApply, "Accept look up table"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, (width - 40) / 3, 6);
  const int half = (width - 30) / 2;
  int top = 6 + step;
  const ui::Rect left{10, top, 10 + half, top + row + 2};
  // EasySelect picks the axis from a list of names, otherwise its number is typed. Either control
  // is bound straight to axis_work().lookup_control_axis, so this choice does not wait for Apply
  // as the table does. Only one of the two is created, which lookup_control_axis_control() relies
  // on.
  if (storage::main_settings().EasySelect != 0) {
    // The texts are copied first because the pointers gathered below refer to these copies.
    g_axis_name_texts = shell::axis_tables().names;
    g_axis_names.clear();
    for (const std::string& n : g_axis_name_texts) g_axis_names.push_back(n.c_str());
    g_control_names = widgets::ToggleDesc{};
    g_control_names.names = g_axis_names.data();
    g_control_names.count = static_cast<std::int32_t>(g_axis_names.size());
    g_control_names.value = &axis_work().lookup_control_axis;
    d->control_list.CreateInDialog("Controller:", left, *d, &g_control_names, -1, 0, g_control_names.value, false);
    (void)d->tool_tip().AddControlTip(d->control_list, "Axis controlling this axis");
  } else {
    make_tool_desc(g_control_desc, kControlAxisField, &axis_work().lookup_control_axis);
    create_tool_field(d->control_field, *d, d, left, g_control_desc, false, "Axis controlling this axis");
  }
  make_tool_desc(g_position_desc, kPositionField, &g_values.controller_position);
  create_tool_field(d->position, *d, d, ui::Rect{20 + half, top, width - 10, top + row + 2}, g_position_desc, true,
                    "No Help available yet");
  top += step;
  // Columns: row number, Controller, Position, Goto.
  const int number_w = width / 10;
  // With a width of 600, number_w is 60 and cell_w is 500 * 3 / 8 = 187. The columns then start at
  // 70, 263 and 456, leaving the Goto buttons 134 up to the right margin.
  const int cell_w = (width - number_w - 40) * 3 / 8;
  const int x_controller = 10 + number_w;
  const int x_position = x_controller + cell_w + 6;
  const int x_goto = x_position + cell_w + 6;
  static constexpr std::array<const char*, 2> kHeadings{"Controller", "Position"};
  for (int c = 0; c < 2; ++c) {
    ColumnHeading& h = d->headings[static_cast<std::size_t>(c)];
    h.column = c;
    const int x = c == 0 ? x_controller : x_position;
    widgets::create_label(h, *d, ui::Rect{x, top, x + cell_w, top + row + 2}, kHeadings[static_cast<std::size_t>(c)],
                          ui::kAlignCentre);
    (void)d->tool_tip().AddControlTip(h, "Middle Button - Clear this column of data");
  }
  // All cells share this descriptor, so its bound number stays empty; each cell gets the address
  // of its own value in CreateBound.
  make_tool_desc(g_cell_desc, kCellField, widgets::BoundNumber{});
  static constexpr std::array<const char*, 2> kCellTips{"Position of controlling axis",
                                                        "Position of this axis matching controller pos"};
  for (std::size_t i = 0; i < kRows; ++i) {
    top += step;
    const std::string number = std::to_string(i + 1);
    widgets::create_label(d->numbers[i], *d, ui::Rect{10, top, 10 + number_w, top + row + 2}, number,
                          ui::kAlignCentre);
    for (int c = 0; c < 2; ++c) {
      LookupCell& cell = d->cells[static_cast<std::size_t>(c)][i];
      // Rows count from 0 in the code and from 1 on the labels and Goto buttons.
      cell.row = static_cast<int>(i);
      const int x = c == 0 ? x_controller : x_position;
      cell.CreateBound(ui::Rect{x, top, x + cell_w, top + row + 2}, d, d->NextControlId(), &g_cell_desc,
                       static_cast<int>(i), &column_values(c)[i], false);
      cell.SetStoreAction(on_cell_store, c, "");
      (void)d->tool_tip().AddControlTip(cell, kCellTips[static_cast<std::size_t>(c)]);
    }
    char label[16];
    std::snprintf(label, sizeof label, "Goto %d", static_cast<int>(i) + 1);
    d->gotos[i].CreateInDialog(label, ui::Rect{x_goto, top, width - 10, top + row + 2}, *d, false);
    d->gotos[i].SetOnClickWithArg(on_goto, static_cast<int>(i));
    (void)d->tool_tip().AddControlTip(d->gotos[i], "Send controller and controlled axis to this position");
  }
  d->show();
  d->raise();
  d->FinishBuild();
}

}  // namespace

LookupPageValues& lookup_page_values() { return g_values; }
widgets::CDialogWindow* algorithmic_setup_window() { return g_owner; }

widgets::CNumericEdit* lookup_cell(int column, int row) {
  Page* d = page();
  if (d == nullptr || column < 0 || column > 1 || row < 0 || row >= kLookupRows) return nullptr;
  return &d->cells[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)];
}
ui::Window* lookup_goto_button(int row) {
  Page* d = page();
  if (d == nullptr || row < 0 || row >= kLookupRows) return nullptr;
  return &d->gotos[static_cast<std::size_t>(row)];
}
ui::Window* lookup_heading(int column) {
  Page* d = page();
  return d == nullptr || column < 0 || column > 1 ? nullptr : &d->headings[static_cast<std::size_t>(column)];
}
ui::Window* lookup_position_field() { return page() != nullptr ? &page()->position : nullptr; }
ui::Window* lookup_control_axis_control() {
  Page* d = page();
  if (d == nullptr) return nullptr;
  // Whichever control build() created for the current EasySelect setting is the one returned.
  return d->control_list.created() ? static_cast<ui::Window*>(&d->control_list) : &d->control_field;
}

void show_algorithmic_setup() {
  // Done before the open check, so calling this with the page already up also reloads the table
  // and drops edits that were not applied.
  take_working_copy();
  if (g_owner != nullptr) {
    refresh_cells();
    g_owner->raise();
    g_owner->set_focus();
    return;
  }
  build();
  // build() returns without a window when opening fails, and then no timer may be started.
  if (g_owner == nullptr) return;
  if (shell::CMainWindow* main = shell::main_window()) main->set_timer(shell::TIMER_ALGORITHMIC_SETUP, kRefreshMs);
}

void exit_algorithmic_setup(widgets::CDialogWindow*, int) { close_algorithmic_setup(); }

void close_algorithmic_setup() {
  on_destroyed(0);
  if (g_owner != nullptr) g_owner->destroy();
  g_owner = nullptr;
}

void edit_lookup_rows(int key, bool shift, unsigned scan_flags, int row) {
  // Shift must be held and the key must carry the extended flag, which on PC keyboards marks the
  // separate Insert and Delete keys as opposed to those on the numeric pad.
  if (!shift || (scan_flags & ui::kScanExtended) == 0) return;
  if (key != ui::kKeyInsert && key != ui::kKeyDelete) return;
  if (row < 0 || row >= kLookupRows) return;
  const auto r = static_cast<std::size_t>(row);
  // Both columns shift together, so each controller position stays beside its matching axis
  // position.
  for (int c = 0; c < 2; ++c) {
    std::array<float, kRows>& v = column_values(c);
    if (key == ui::kKeyInsert) {
      // Copying from the back keeps overlapping values from being overwritten before they move.
      // Inserting at row 1 of a, b, c, d gives a, blank, b, c, and the last value is lost. On the
      // last row the range is empty and that row is just blanked.
      std::copy_backward(v.begin() + static_cast<std::ptrdiff_t>(r), v.end() - 1, v.end());
      v[r] = blank_float();
    } else {
      // Moves the later rows up by one. Deleting row 1 of a, b, c, d gives a, c, d, blank.
      std::copy(v.begin() + static_cast<std::ptrdiff_t>(r) + 1, v.end(), v.begin() + static_cast<std::ptrdiff_t>(r));
      v.back() = blank_float();
    }
  }
  refresh_cells();
}

void refresh_lookup_position() {
  Page* d = page();
  const int axis = axis_work().lookup_control_axis;
  if (axis == -1 || d == nullptr) return;
  // A failed read shows 0 so that an old position is not left standing as if it were live.
  if (link::ctl_get_axis_position(1, axis, &g_values.controller_position) != 0) g_values.controller_position = 0.0f;
  d->position.Refresh();
}

void goto_lookup_row(ui::Window*, int row) {
  if (row < 0 || row >= kLookupRows) return;
  const Axisdata& w = axis_work();
  const auto r = static_cast<std::size_t>(row);
  const int self = w.axis_number;
  const int control = w.lookup_control_axis;
  // The applied row: this axis and its controlling axis (when it is one of
  // the axes); every other axis stays where it is.
  const float self_target = w.lookup_axis[r];
  const float control_target = w.lookup_controller[r];
  // Live control ends first. Armed, the go-to waits for run control's go;
  // the run monitor follows it and disarms it once the rig is in position.
  std::vector<float> targets(static_cast<std::size_t>(std::max(setup_axis_count(), 0)), blank_float());
  // With four axes, self 2, control 0 and a row pairing controller 5 with axis 10, the targets
  // become 5, blank, 10, blank.
  if (self >= 0 && static_cast<std::size_t>(self) < targets.size()) targets[static_cast<std::size_t>(self)] = self_target;
  // If an axis is set to control itself, its own column's target stands and the controller value
  // is ignored.
  if (control >= 0 && control != self && static_cast<std::size_t>(control) < targets.size()) {
    targets[static_cast<std::size_t>(control)] = control_target;
  }
  seam::run(runcontrol::run_calls().stop_live_control, "RunCalls::stop_live_control");
  (void)runcontrol::goto_targets(targets, "Goto goto position %d failed %d\n", row);
}

}  // namespace tavix::setup
