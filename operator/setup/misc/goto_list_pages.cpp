/*
 * Builds four pages of axis positions: one stored list, the first four lists side by side, the
 * positions to zero the axes at, and the planned go-to per axis. Their cells are bound straight to
 * the floats they show, so that storage must stay where it is while a page is open. Buttons carry
 * a list's kind or column number to functions that move, store or clear that list, and the list
 * pages are refreshed afterwards. A blank value means the axis is left alone. Each sort of page
 * has one window pointer, and opening a page closes the one already there.
 */
#include "operator/setup/misc/goto_list_pages.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_operations.h"
#include "operator/link/run_state_vars.h"
#include "operator/moveengine/limit_results.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/runcontrol/run_kinds.h"
#include "operator/setup/misc/stored_positions.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/hardware_start.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::setup {

namespace {

constexpr int kDisplayUnits = 1;
constexpr int kListedColumns = 4;
constexpr int kListedAxesShown = 12;

// Indexed by the list's kind, so the order must follow the kinds and there must be an entry for
// each kind up to kGotoListTransport.
constexpr std::array<const char*, 10> kTitles{
    "Goto Position 1", "Goto Position 2", "Goto Position 3", "Goto Position 4", "Goto Position 5",
    "Goto Position 6", "Goto Preroll Extent", "Goto Postroll Extent", "Goto Backlash Positions",
    "Goto Transport Positions"};

// Deques, because adding to their end leaves the earlier elements in place: widgets are created
// with pointers to the page's descriptors, and a growing vector would move them. The descriptors
// come before the cells so that the cells are destroyed first.
struct Page : widgets::CDialogWindow {
  std::deque<widgets::NumericDesc> descs;
  std::deque<widgets::CNumericEdit> cells;
  std::deque<widgets::CPushButton> buttons;
  std::deque<ui::Label> labels;
  std::deque<ui::Button> plain;
};

// Null while the page is closed. open passes each pointer's address to OpenCentered, and close
// relies on it following the window's life.
widgets::CDialogWindow* g_list = nullptr;
widgets::CDialogWindow* g_listed = nullptr;
widgets::CDialogWindow* g_zero = nullptr;
widgets::CDialogWindow* g_data = nullptr;
constexpr int kReadyToGoto = 3;
// Per axis: the go-to's seconds, start and end (as the controller sends them).
std::vector<std::array<float, 4>> g_goto_records;
int g_kind = 0;

// A negative setting counts as no axes, which keeps the loops and the casts to size_t in range.
int soft_axes() { return std::max(storage::main_settings().SoftAxes, 0); }
// The text row plus 6 pixels of spacing; 20 stands in when the metrics are not set.
int row_height() {
  const int r = widgets::window_metrics().row_height;
  return r > 0 ? r + 6 : 20;
}
int screen_width() {
  const int w = widgets::window_metrics().screen_width;
  return w > 0 ? w : 640;
}
// An axis beyond the name table gets a name made from its number, counted from 1: index 2 becomes
// "Axis 3". Line ends are cut off so that the name fits a one-line label.
std::string axis_name(int axis) {
  const auto& names = shell::axis_tables().names;
  std::string n = axis < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(axis)] : "Axis " + std::to_string(axis + 1);
  while (!n.empty() && n.back() == '\n') n.pop_back();
  return n;
}
// An axis without a record gives blank, which the callers take as nothing to do for that axis.
float transport(int axis) {
  const auto& recs = shell::axis_tables().records;
  return axis < static_cast<int>(recs.size()) ? recs[static_cast<std::size_t>(axis)].transport : blank_float();
}
void close(widgets::CDialogWindow*& owner) {
  if (owner != nullptr) owner->destroy();
}

// `arg` is handed back to the callback on a click; the list pages use it for the kind or the
// column.
widgets::CPushButton& button(Page& d, const ui::Rect& r, const char* text, widgets::ButtonCallback cb, int arg,
                             const char* tip) {
  widgets::CPushButton& b = d.buttons.emplace_back();
  b.Create(text, r, &d, d.NextControlId(), false);
  b.SetOnClickWithArg(cb, arg);
  (void)d.tool_tip().AddControlTip(b, tip);
  return b;
}

// A cell bound to `value`, labelled with the axis name when `label` is set.
widgets::CNumericEdit& cell(Page& d, const ui::Rect& r, float* value, int axis, bool label, const char* tip,
                            bool store = true) {
  widgets::NumericDesc& n = d.descs.emplace_back();
  // A name longer than the label is cut to fit.
  if (label) std::strncpy(n.label, axis_name(axis).c_str(), sizeof n.label - 1);
  n.allow_negative = 1;
  n.digits = 6;
  n.decimals = 3;
  n.label_fraction = 0.45f;
  n.value = value;
  widgets::number_format(n);
  widgets::CNumericEdit& e = d.cells.emplace_back();
  e.CreateBound(r, &d, d.NextControlId(), &n, axis, value, false);
  // Store puts the axis's present position into this one field. The Zero Axes At and Gotos Data
  // cells are made without it.
  if (store) e.SetStoreAction(goto_store_action, axis, "Store");
  (void)d.tool_tip().AddControlTip(e, tip);
  return e;
}

// A null owner fails the cast too, so callers need not check whether the page is open.
void refresh(widgets::CDialogWindow* owner) {
  auto* d = dynamic_cast<Page*>(owner);
  if (d == nullptr) return;
  for (widgets::CNumericEdit& c : d->cells) c.Refresh();
  d->invalidate();
}
// Both pages, because kinds 0 to 3 are also the four columns of the listed page: storing column 1
// there changes what an open "Goto Position 2" shows.
void refresh_all() {
  refresh(g_list);
  refresh(g_listed);
}

void on_exit(widgets::CDialogWindow* d, int) {
  if (d != nullptr) d->destroy();
}
void on_goto(ui::Window*, int kind) { (void)goto_row(kind); }
void on_goto_listed(ui::Window*, int n) { (void)goto_stored_row(n, false); }
void on_browse_listed(ui::Window*, int n) { (void)goto_stored_row(n, true); }
void exit_button(Page& d, const ui::Rect& r) {
  widgets::create_button(d.plain.emplace_back(), d, r, "Exit", widgets::kCmdExit, "Cancel the Dialog");
}
void on_browse(ui::Window*, int kind) { (void)goto_row_browse(kind); }
// The button's parent is the page, passed on as the window the request came from.
void on_store(ui::Window* b, int kind) {
  store_positions_in_row(b != nullptr ? b->parent() : nullptr, kind);
  refresh_all();
}
void on_clear(ui::Window* b, int kind) {
  clear_row(b != nullptr ? b->parent() : nullptr, kind);
  refresh_all();
}
void on_calculate(ui::Window* b, int kind) {
  calc_backlash_positions(b != nullptr ? b->parent() : nullptr, kind);
  refresh_all();
}
// The controller's run state, polled until it is idle (1) at most 100 times
// a millisecond apart.
void wait_until_idle() {
  // Gives up without a result after 100 tries, so the caller carries on whether or not the
  // controller became idle.
  for (int i = 0; i < 100 && runcontrol::call_run_state() != 1; ++i) runcontrol::call_pause(1);
}

// Kinds 6 and 7: each axis's farthest pre-roll or post-roll position, on the
// side the run leaves the start or arrives at the end. False when there is
// no move (or a run is armed): the page stays closed, the list unchanged.
bool fill_extents(int kind, std::span<float> list) {
  // Checked before anything is sent, so a run that is already armed is not disturbed by the stop
  // and the part run below.
  if (runcontrol::job_i(runcontrol::jobf::kStatus) != 0) {
    shell::error_box(" Illegal runstate for going to a position ");
    return false;
  }
  // The move's length is worked out by the move's preparation: a job read
  // and never yet prepared is checked once before it counts as no job.
  if (runcontrol::job_f(runcontrol::jobf::kMoveLength) == 0.0f) (void)runcontrol::call_prepjob(runcontrol::kPrepareOnly);
  // Read again because the preparation above may have filled it in.
  const float length = runcontrol::job_f(runcontrol::jobf::kMoveLength);
  if (length == 0.0f) {
    shell::error_box("No valid job to goto preroll/postroll extents");
    return false;
  }
  // Positions along the move as fractions of its length. A move starting at 0 with length 200 and
  // a run from 50 to 150 gives 0.25 and 0.75; a run played backwards has t_end below t_start.
  const float t_start = (link::job_run_start() - link::job_move_start()) / length;
  const float t_end = (link::job_run_end() - link::job_move_start()) / length;
  (void)link::ctl_stop();
  wait_until_idle();
  (void)runcontrol::call_prepjob(runcontrol::kPartRun);
  (void)link::tio_runjob();
  (void)link::ctl_stop();
  link::show_status_message(1);
  // Left non-zero, the status would make the next call of this function stop at its first check.
  runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
  wait_until_idle();
  const bool pre = kind == kGotoListPreroll;
  for (int a = 0; a < soft_axes() && a < static_cast<int>(list.size()); ++a) {
    float& entry = list[static_cast<std::size_t>(a)];
    int off = 0;
    // Despite the call's name, a non-zero answer is treated as the axis being out: its entry
    // becomes blank and it will not be moved. If the call fails, the axis is kept.
    if (link::tio_get_axis_active_v(a, &off) == 0 && off != 0) {
      entry = blank_float();
      continue;
    }
    float v = 0.0f;
    (void)link::tio_get_run_velocity(pre ? t_start : t_end, &v, a);
    // Moving against the run's direction at that end.
    const bool against = (v > 0.0f && t_end < t_start) || (v < 0.0f && t_end > t_start);
    std::int16_t which = 0;
    if (pre) {
      which = against ? engine::kPrerollHighest : engine::kPrerollLowest;
    } else {
      which = against ? engine::kPostrollLowest : engine::kPostrollHighest;
    }
    float p = blank_float();
    // A failed read or a value beyond a million either way is no usable position, so the axis is
    // left blank instead of being sent there.
    if (link::tio_get_roll_extent(a, which, &p) != 0 || std::fabs(p) > 1.0e6f) p = blank_float();
    entry = p;
  }
  return true;
}

void on_zero_at(ui::Window*, int) { zero_at_transport(); }
void on_zero(widgets::CDialogWindow*, int) { zero_axes_at(); }
void on_set_positions(ui::Window*, int) { set_zero_at_from_job(); }
// Uses the last run state received; it does not ask the controller.
bool ready_to_goto() { return link::run_state_vars().last_run_state == kReadyToGoto; }
void do_gotos_data_goto(widgets::CDialogWindow* d, int) {
  (void)link::run_goto();
  if (d != nullptr) d->destroy();
}
void browse_gotos_data(widgets::CDialogWindow* d, int) {
  // Checked again at the click, because the button was enabled or disabled once, when the page was
  // built, and the state may have changed since.
  if (!ready_to_goto()) return;
  if (const int status = link::ctl_browse_goto(); status != 0) log_error("Browse Goto failed code %d\n", status);
  if (d != nullptr) d->destroy();
}

// Closes the page held by the same owner first, so "Goto Position 1" gives way to "Goto Position
// 2". `rows` sets the window's height in row_height units, and null comes back if the window
// cannot be opened.
Page* open(std::string_view title, int width, int rows, widgets::CDialogWindow** owner) {
  close(*owner);
  // The raw pointer is taken before the page is moved into OpenCentered, which receives the
  // ownership.
  auto made = std::make_unique<Page>();
  Page* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), title, width, rows * row_height(), owner, 0, nullptr) ==
      nullptr) {
    return nullptr;
  }
  if (widgets::widget_state().tavix_colour) d->SetBackColour(widgets::kTavixGreen);
  d->set_command(widgets::kCmdExit, on_exit, 0);
  return d;
}

}  // namespace

widgets::CDialogWindow* goto_list_window() { return g_list; }
widgets::CDialogWindow* listed_positions_window() { return g_listed; }
widgets::CDialogWindow* zero_axes_at_window() { return g_zero; }
void close_goto_list_pages() {
  close(g_list);
  close(g_listed);
  close(g_zero);
  close(g_data);
}
widgets::CDialogWindow* gotos_data_window() { return g_data; }

// Accepts any axis that has a record or is within the configured count. The position starts as
// blank, so a read that leaves it alone gives a blank field, not a false 0. Only the field is set
// here; a null field is ignored.
void goto_store_action(widgets::CNumericEdit* field, int axis) {
  if (axis < 0 || axis >= std::max(static_cast<int>(shell::axis_tables().records.size()), soft_axes())) {
    log_info("Called GotoStore Handler with invalid axis %d\n", axis);
    return;
  }
  float p = blank_float();
  (void)link::tio_get_axis_position_v(axis, kDisplayUnits, &p);
  if (field != nullptr) {
    field->SetValue(p);
    field->Refresh();
    field->invalidate();
  }
}

// Tells the controller that each axis now stands at its transport position; axes with a blank one
// keep their present position value.
void zero_at_transport() {
  for (int a = 0; a < soft_axes(); ++a) {
    const float t = transport(a);
    if (!is_blank_value(t)) (void)link::ctl_set_axis_position(a, t);
  }
}

// A listed 0 is a real value and is set; only blank entries are passed over. The list may be
// shorter than the axis count, and the axes beyond it are left alone.
void zero_axes_at() {
  const std::vector<float>& zero = shell::last_positions();
  for (int a = 0; a < soft_axes() && a < static_cast<int>(zero.size()); ++a) {
    const float v = zero[static_cast<std::size_t>(a)];
    if (!is_blank_value(v)) (void)link::ctl_set_axis_position(a, v);
  }
}

void set_zero_at_from_job() {
  const float length = runcontrol::job_f(runcontrol::jobf::kMoveLength);
  // The current frame as a fraction of the move: frame 75 of a move that starts at 25 with length
  // 200 gives 0.25. Without a length the start of the move is used, which avoids dividing by 0.
  const float t = length != 0.0f ? (link::job_current_frame() - link::job_move_start()) / length : 0.0f;
  if (link::tio_precalc() != 0) {
    shell::error_box("No Valid Job to select position from\n Fix and try again");
    return;
  }
  std::vector<float>& zero = shell::last_positions();
  // Growing the vector can move its floats, and the cells of an open page point at them.
  // show_zero_axes_at makes the same resize before it binds its cells, so with an unchanged axis
  // count nothing moves here.
  if (static_cast<int>(zero.size()) < soft_axes()) zero.resize(static_cast<std::size_t>(soft_axes()), 0.0f);
  for (int a = 0; a < soft_axes(); ++a) {
    float p = 0;
    // An axis whose position cannot be read keeps the value already listed.
    if (link::tio_get_run_position(t, &p, a, 0) == 0) zero[static_cast<std::size_t>(a)] = p;
  }
  refresh(g_zero);
}

void show_goto_positions(int kind) {
  if (kind < 0 || kind > kGotoListTransport) {
    log_error("Goto list %d is not one of 0 to %d\n", kind, kGotoListTransport);
    return;
  }
  runcontrol::RunCalls& c = runcontrol::run_calls();
  // Live control is stopped before a go-to is offered, if a handler for that has been installed.
  if (c.stop_live_control) c.stop_live_control();
  g_kind = kind;
  std::span<float> list = stored_row(kind);
  // Runs before the window is made, so a refusal opens nothing. For these two kinds the controller
  // is stopped and a part run started and stopped just by opening the page.
  if ((kind == kGotoListPreroll || kind == kGotoListPostroll) && !fill_extents(kind, list)) return;
  if (kind == kGotoListTransport) {
    // The list is filled from the axis table at each opening, so values typed into this page
    // earlier do not come back.
    for (int a = 0; a < soft_axes() && a < static_cast<int>(list.size()); ++a) list[static_cast<std::size_t>(a)] = transport(a);
  }
  const int width = std::max(screen_width() * 180 / 640, 200);
  const int h = row_height();
  Page* d = open(kTitles[static_cast<std::size_t>(kind)], width, soft_axes() + 9 + (kind == kGotoListBacklash ? 1 : 0),
                 &g_list);
  if (d == nullptr) return;
  // With a row height of 20, row 2 runs from 44 to 60, which leaves 4 pixels between rows. `n`
  // below counts the rows, so a button that is left out leaves no gap.
  const auto row = [&](int n) { return ui::Rect{6, n * h + 4, width - 6, n * h + h}; };
  int n = 0;
  exit_button(*d, row(n++));
  button(*d, row(n++), "Goto", on_goto, kind, "Goto listed positions");
  button(*d, row(n++), "Browse To", on_browse, kind, "Browse To listed positions");
  if (kind != kGotoListTransport) {
    widgets::CPushButton& store = button(*d, row(n++), "Store", on_store, kind, "Store current positions. R: Clear out all positions");
    store.SetOnRightClickWithArg(on_clear, kind);
    // The extents are the move's: nothing to store.
    if (kind == kGotoListPreroll || kind == kGotoListPostroll) store.SetDisabled(true);
  }
  // Only the backlash list has this button; the extra row was added to the window's height above.
  if (kind == kGotoListBacklash) button(*d, row(n++), "Calculate", on_calculate, kind, "Calculate Backlash position for all axes");
  for (int a = 0; a < soft_axes() && a < static_cast<int>(list.size()); ++a) {
    cell(*d, row(n++), &list[static_cast<std::size_t>(a)], a, true, "Axis Position to be gone to, Blank = don't move");
  }
  button(*d, row(n++), "Zero At", on_zero_at, 0, "Zero rig at the listed positions");
  d->show();
  d->FinishBuild();
}

// The four columns are the stored lists 0 to 3, the same floats that "Goto Position 1" to "Goto
// Position 4" show, so a change on one page changes the other's list.
void show_goto_listed_positions() {
  const int width = std::max(screen_width() * 340 / 640, 380);
  const int h = row_height();
  Page* d = open("Goto Listed Positions", width, std::min(soft_axes(), kListedAxesShown) + 8, &g_listed);
  if (d == nullptr) return;
  const int name_width = width / 5;
  // A 640 screen gives width 380, names 76 wide and columns of (380 - 76 - 8) / 4 = 74.
  const int col = (width - name_width - 8) / kListedColumns;
  const auto at = [&](int c, int n) {
    const int x = name_width + 4 + c * col;
    return ui::Rect{x + 2, n * h + 4, x + col - 2, n * h + h};
  };
  exit_button(*d, ui::Rect{6, 4, name_width, h});
  // Eight characters just hold "Store 4" and its end mark; a two-digit column number would be cut.
  std::array<char[8], kListedColumns> go{}, store{};
  for (int c = 0; c < kListedColumns; ++c) {
    std::snprintf(go[static_cast<std::size_t>(c)], sizeof go[0], "Goto %d", c + 1);
    std::snprintf(store[static_cast<std::size_t>(c)], sizeof store[0], "Store %d", c + 1);
    button(*d, at(c, 1), go[static_cast<std::size_t>(c)], on_goto_listed, c, "Goto listed positions");
    button(*d, at(c, 2), "Browse To", on_browse_listed, c, "Goto listed positions");
  }
  // Rows 0 to 2 hold Exit, Goto and Browse To. `n` is declared outside the loop because the Store
  // buttons go on the row after the last axis.
  int n = 3;
  for (int a = 0; a < soft_axes(); ++a, ++n) {
    ui::Label& l = d->labels.emplace_back();
    l.create(d, ui::Rect{6, n * h + 4, name_width, n * h + h}, 0xFFFF, axis_name(a));
    l.set_alignment(ui::kAlignRight | ui::kAlignVCentre | ui::kSingleLine);
    l.show();
    for (int c = 0; c < kListedColumns; ++c) {
      std::span<float> list = stored_row(c);
      // A list shorter than the axis count leaves its cell out, while the name and the other
      // columns keep their row.
      if (a < static_cast<int>(list.size())) {
        cell(*d, at(c, n), &list[static_cast<std::size_t>(a)], a, false, "Axis Position to be gone to, Blank = don't move");
      }
    }
  }
  for (int c = 0; c < kListedColumns; ++c) {
    widgets::CPushButton& s = button(*d, at(c, n), store[static_cast<std::size_t>(c)], on_store, c,
                                     "Store current positions. R: Clear out all positions");
    s.SetOnRightClickWithArg(on_clear, c);
  }
  d->show();
  d->FinishBuild();
}

void show_zero_axes_at() {
  std::vector<float>& zero = shell::last_positions();
  // Done before the cells are made, since they keep pointers into this vector. Added entries are
  // 0, not blank, so Zero would set those axes to 0.
  if (static_cast<int>(zero.size()) < soft_axes()) zero.resize(static_cast<std::size_t>(soft_axes()), 0.0f);
  const int width = std::max(screen_width() * 150 / 640, 200);
  const int h = row_height();
  Page* d = open("Zero Axes At", width, soft_axes() + 7, &g_zero);
  if (d == nullptr) return;
  d->set_command(widgets::kCmdApply, on_zero, 0);
  const auto row = [&](int n) { return ui::Rect{6, n * h + 4, width - 6, n * h + h}; };
  widgets::create_button(d->plain.emplace_back(), *d, row(0), "Zero", widgets::kCmdApply,
                         "Set the axes' positions to the listed values");
  exit_button(*d, row(1));
  button(*d, row(2), "Set Positions", on_set_positions, 0, "Take the positions from the move at the current frame");
  for (int a = 0; a < soft_axes(); ++a) {
    cell(*d, row(3 + a), &zero[static_cast<std::size_t>(a)], a, true, "Position the axis is set to", false);
  }
  d->show();
  d->FinishBuild();
}

void show_gotos_data() {
  // Starts from zeros and is filled before the cells are bound to it. With no axes the controller
  // is not asked.
  g_goto_records.assign(static_cast<std::size_t>(soft_axes()), {0, 0, 0, 0});
  if (!g_goto_records.empty()) (void)link::ctl_get_goto_records(g_goto_records.data(), soft_axes());
  const int width = std::max(screen_width() * 300 / 640, 340);
  const int h = row_height();
  Page* d = open("Gotos Data per axis", width, soft_axes() + 4, &g_data);
  if (d == nullptr) return;
  d->set_command(widgets::kCmdApply, do_gotos_data_goto, 0);
  d->set_command(widgets::kCmdExtra1, browse_gotos_data, 0);
  const int col = width / 4;
  const auto at = [&](int c, int n) { return ui::Rect{c * col + 3, n * h + 4, (c + 1) * col - 3, n * h + h}; };
  widgets::create_button(d->plain.emplace_back(), *d, at(0, 0), "Do Goto", widgets::kCmdApply, "Execute the planned goto");
  widgets::create_button(d->plain.emplace_back(), *d, at(1, 0), "Browse", widgets::kCmdExtra1, "Browse the planned goto");
  exit_button(*d, at(3, 0));
  // The first two plain buttons are Do Goto and Browse, so they must be created before Exit. They
  // are enabled only if a go-to was ready when the page opened.
  for (std::size_t i = 0; i < 2; ++i) d->plain[i].enable(ready_to_goto());
  const std::array<const char*, 3> heads{"From", "To", "Length"};
  for (int c = 0; c < 3; ++c) {
    ui::Label& l = d->labels.emplace_back();
    l.create(d, at(c + 1, 1), 0xFFFF, heads[static_cast<std::size_t>(c)]);
    l.set_alignment(ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
    l.show();
  }
  const std::array<const char*, 3> tips{"Axis Position at start of goto", "Axis Position at end of goto",
                                        "Time for this axis to do goto"};
  // Row 0 holds the buttons and row 1 the headings, so axis 0 is on row 2.
  for (int a = 0; a < soft_axes(); ++a) {
    ui::Label& l = d->labels.emplace_back();
    l.create(d, at(0, 2 + a), 0xFFFF, axis_name(a));
    l.set_alignment(ui::kAlignRight | ui::kAlignVCentre | ui::kSingleLine);
    l.show();
    auto& rec = g_goto_records[static_cast<std::size_t>(a)];
    // From (start), To (end), Length (seconds).
    const std::array<float*, 3> bound{&rec[1], &rec[2], &rec[0]};
    for (int c = 0; c < 3; ++c) cell(*d, at(c + 1, 2 + a), bound[static_cast<std::size_t>(c)], a, false, tips[static_cast<std::size_t>(c)], false);
  }
  d->show();
  d->FinishBuild();
}

}  // namespace tavix::setup
