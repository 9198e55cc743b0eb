/*
 * Opens a window that starts a browse at the point of the move nearest the rig and then shows
 * where that browse is. Showing it first prepares the job and starts the browse, then builds the
 * fields, axis selectors and buttons, and last sets a repeating timer. Each timer tick works out
 * the frame from the polled run state and redraws the field only when the frame changed. The
 * values live in one file-level state that the fields point into, so they outlast the window.
 */
#include "operator/runcontrol/browse_edit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "common/blank.h"
#include "operator/runcontrol/browse.h"
#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/messages.h"
#include "operator/shell/poll.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::runcontrol {

namespace {

BrowseEditState g_state;
// Handed by address to OpenCentered; null means no window is open, which both show and tick test
// first.
widgets::CDialogWindow* g_owner = nullptr;
constexpr int kRefreshTimer = 39;

// One "Axis n" selector: its choice is kept (the last entry is none).
struct AxisSelector : ui::ComboBox {
  int slot = 0;

 protected:
  // With 6 soft axes, entries 0 to 5 are stored as they are, while entry 6 ("None") and a cleared
  // selection (-1) both store -1.
  void on_choice(int index) override {
    const int axes = std::max(0, storage::main_settings().SoftAxes);
    g_state.axis_choice[slot] = index >= 0 && index < axes ? index : -1;
  }
};

struct BrowseEditWindow : widgets::CDialogWindow {
  std::array<widgets::NumericDesc, 3> descs;
  std::array<widgets::CNumericEdit, 3> fields;
  std::array<ui::Label, 3> axis_labels;
  std::array<AxisSelector, 3> selectors;
  std::array<ui::Button, 3> buttons;

 protected:
  void on_timer(int id) override {
    if (id == kRefreshTimer) browse_edit_tick();
    widgets::CDialogWindow::on_timer(id);
  }
};

void exit_command(widgets::CDialogWindow* w, int) { close_browse_edit(w); }
void no_action(widgets::CDialogWindow*, int) {}

int soft_axes() { return std::max(0, storage::main_settings().SoftAxes); }

// An axis beyond the name table gets a one-based name, so index 7 without an entry becomes "Axis
// 8".
std::string axis_name(int a) {
  const auto& names = shell::axis_tables().names;
  return a >= 0 && a < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(a)] : "Axis " + std::to_string(a + 1);
}

}  // namespace

BrowseEditState& browse_edit_state() { return g_state; }
void reset_browse_edit_state() { g_state = BrowseEditState{}; }
widgets::CDialogWindow* browse_edit_window() { return g_owner; }

void start_browse_edit() {
  for (int& choice : g_state.axis_choice) {
    if (choice == -2) choice = -1;
  }
  // Preparing comes first because the move's start and length, used below to turn the fraction
  // into a frame, are filled in by a prepared run.
  if (call_prepjob(kPrepareOnly) != 0) {
    shell::error_box("Move failed to Prepjob\n");
    return;
  }
  const float fraction = find_closest_time();
  // A blank answer means no nearest point; the job keeps its current frame and no browse starts.
  if (is_blank_value(fraction)) return;
  // The fraction is scaled to frames: 0.25 of a 200-frame move starting at 10 gives frame 60. It
  // must be stored before the browse, which starts from the current frame.
  set_job_f(jobf::kCurrentFrame, fraction * job_f(jobf::kMoveLength) + job_f(jobf::kMoveStart));
  (void)browse_from_current();
}

void show_browse_edit() {
  if (g_owner != nullptr) {
    g_owner->show();
    g_owner->raise();
    return;
  }
  start_browse_edit();
  g_state.edit_start_frame = job_f(jobf::kCurrentFrame);
  // No real frame equals this value, so the first tick after opening always refreshes the field.
  g_state.last_shown = -1.0e9f;
  const widgets::WindowMetrics& m = widgets::window_metrics();
  // One layout row is twice the text row height, or 28 when the metrics hold no height yet; every
  // vertical position below is a multiple or fraction of it.
  const int u = m.row_height > 0 ? m.row_height * 2 : 28;
  const int width = std::max(300, m.screen_width * 45 / 100);
  const int height = 9 * u;
  auto made = std::make_unique<BrowseEditWindow>();
  BrowseEditWindow* w = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Browse Edit", width, height, &g_owner, 0, nullptr) ==
      nullptr) {
    return;
  }
  static constexpr std::array<const char*, 3> kFieldLabels{"Editing near Waypoint ", "Other Value ", "Current Frame "};
  // Same order as the labels above. The fields are bound to these floats, so a tick changes the
  // float and then asks the field to redraw.
  const std::array<float*, 3> values{&g_state.near_waypoint, &g_state.other_value, &g_state.current_frame};
  for (std::size_t i = 0; i < 3; ++i) {
    widgets::NumericDesc& d = w->descs[i];
    std::strncpy(d.label, kFieldLabels[i], sizeof d.label - 1);
    d.digits = 7;
    d.decimals = 1;
    d.allow_negative = 1;
    d.value = widgets::BoundNumber(values[i]);
    const int top = u / 2 + static_cast<int>(i) * u;
    w->fields[i].CreateInDialog(ui::Rect{10, top, width / 2, top + u - 4}, *w, &d, false);
    w->tool_tip().AddControlTip(w->fields[i], "No Help available yet");
    const int left = width / 2 + 10;
    widgets::create_label(w->axis_labels[i], *w, ui::Rect{left, top, left + width / 8, top + u - 4},
                          "Axis " + std::to_string(i + 1), ui::kAlignLeft);
    AxisSelector& c = w->selectors[i];
    c.slot = static_cast<int>(i);
    c.create(w, ui::Rect{left + width / 8, top, width - 10, top + u - 4}, w->NextControlId());
    for (int a = 0; a < soft_axes(); ++a) c.add_item(axis_name(a));
    c.add_item("None");
    const int choice = g_state.axis_choice[i];
    // A choice of -1, or an axis that no longer exists after the axis count shrank, selects the
    // last entry, "None".
    c.set_current(choice >= 0 && choice < soft_axes() ? choice : soft_axes());
    c.show();
  }
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Adjust", widgets::kCmdExtra1, ""},
      {"Extend", widgets::kCmdExtra1 + 1, ""},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(std::span<ui::Button>(w->buttons), kButtons, *w, width, 100, height - u - u / 4);
  w->SetExtra1Callback(no_action, 0);
  w->SetExtra2Callback(no_action, 0);
  w->SetExitCallback(exit_command);
  w->FinishBuild();
  w->set_timer(kRefreshTimer, kBrowseEditPeriodMs);
}

void browse_edit_tick() {
  const shell::PollState& p = shell::poll_state();
  // While browsing, the polled fraction is scaled as in start_browse_edit; in any other state the
  // field returns to the frame the window opened at.
  const float frame = p.last_run_status == runstate::kBrowsing
                          ? p.run_info[1] * job_f(jobf::kMoveLength) + job_f(jobf::kMoveStart)
                          : g_state.edit_start_frame;
  if (frame == g_state.last_shown || g_owner == nullptr) return;
  g_state.last_shown = frame;
  g_state.current_frame = frame;
  static_cast<BrowseEditWindow*>(g_owner)->fields[2].Refresh();
}

void close_browse_edit(widgets::CDialogWindow* window) {
  if (window == nullptr) return;
  // The timer goes first, while the window still exists; the pointer is not used after destroy.
  window->kill_timer(kRefreshTimer);
  window->destroy();
}

}  // namespace tavix::runcontrol
