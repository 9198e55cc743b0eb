/*
 * Lets the operator choose a mimic mode for each axis and Cartesian axis, and turns computed moves
 * into recorded mimic moves. The modes in force live in the job; opening a page copies them into
 * an edit vector, the radio boxes change that copy, and Apply writes it back to the job, tells the
 * engine whether anything mimics and closes the page. The conversions skip that round trip: for
 * each ticked axis they ask the engine to convert, then set the job, the edit copy and the engine
 * to Save together. The axis and Cartesian halves share one page builder and one apply routine.
 */
#include "operator/setup/jobtype/jobtype_mimic.h"

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <vector>

#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_status.h"
#include "operator/link/run_operations.h"
#include "operator/setup/common/record_files.h"
#include "operator/setup/common/selection_lists.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/radio_box.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::setup {

namespace {

MimicEnv g_env;

constexpr int kUndoAxisMimic = 29;
constexpr int kUndoCartMimic = 30;
// Compared with the status of a conversion; the equal 30 above is an undo code and has nothing to
// do with it.
constexpr int kStatusAlreadyMimic = 30;
constexpr int kStatusRunState = 10;
constexpr int kFlagCameraSpeed = 6;
constexpr int kFlagTrackMode = 0;

constexpr std::array<const char*, 5> kAxisChoices{"Off", "On", "Live", "Add", "Save"};
// Pairs with the labels by position, and the labels are not in stored order: "Live" is third on
// the page but stored as 4, and "Add" is fourth but stored as 2. A new choice must go into both
// arrays at the same place.
constexpr std::array<int, 5> kAxisValues{kMimicOff, kMimicOn, kMimicLive, kMimicAdd, kMimicSave};
constexpr std::array<const char*, 4> kCartChoices{"Off", "On", "Add", "Save"};
// The Cartesian axes have no Live mode, so here position and stored value agree.
constexpr std::array<int, 4> kCartValues{kMimicOff, kMimicOn, kMimicAdd, kMimicSave};

// Each radio box is given the address of its element here, so these vectors must not reallocate
// while their page is open.
std::vector<int> g_axis_edit;
std::vector<int> g_cart_edit;

struct MimicWindow : widgets::CDialogWindow {
  ui::Label title;
  std::array<ui::Button, 2> buttons;
  // A deque, because adding a row must not move the boxes already created; the index of a row is
  // the axis number.
  std::deque<widgets::CRadioBox> rows;
};
widgets::CDialogWindow* g_axis_page = nullptr;
widgets::CDialogWindow* g_cart_page = nullptr;

int soft_axes() { return storage::main_settings().SoftAxes; }
// The camera sits one past the last soft axis: with 6 soft axes numbered 0 to 5 it is axis 6 and
// there are 7 rows. Without an internal camera the result is -1.
int camera_axis() { return storage::main_settings().CamInternal ? soft_axes() : -1; }
// The axis rows: every soft axis, then the camera axis when there is one.
int axis_rows() { return soft_axes() + (camera_axis() >= 0 ? 1 : 0); }
int cart_count() { return kCartsInUse; }

// Grows the job's flags to one per row before use, new entries starting as kMimicOff, and does not
// shrink them. The page code relies on this when it copies the first axis_rows() entries.
std::vector<std::int32_t>& live_axes() {
  auto& v = jobs::job_state().mimic_flags;
  if (static_cast<int>(v.size()) < axis_rows()) v.resize(static_cast<std::size_t>(axis_rows()), 0);
  return v;
}
std::vector<std::int32_t>& live_carts() {
  auto& v = jobs::job_state().mimic3d_flags;
  if (static_cast<int>(v.size()) < cart_count()) v.resize(static_cast<std::size_t>(cart_count()), 0);
  return v;
}

int flag(int n) { return storage::settings_state().config.jobflags.flags[static_cast<std::size_t>(n)]; }

// 1 while any axis or Cartesian axis mimics.
int mimic_on() {
  // Tests for non-zero and not for kMimicOn, since Add, Save and Live count as mimicking too.
  for (std::int32_t f : jobs::job_state().mimic_flags) {
    if (f != 0) return 1;
  }
  for (std::int32_t f : jobs::job_state().mimic3d_flags) {
    if (f != 0) return 1;
  }
  return 0;
}

std::string axis_label(int axis) {
  const auto& names = shell::axis_tables().names;
  // names[0] is "No Axis": axis n is entry n + 1.
  const auto k = static_cast<std::size_t>(axis + 1);
  // Axis 2 reads entry 3; if the table is too short for that, the label becomes "Axis 3", or
  // "Camera" for the camera axis.
  if (k < names.size()) return names[k];
  return axis == camera_axis() ? "Camera" : "Axis " + std::to_string(axis + 1);
}
std::string cart_label(int cart) {
  // A Cartesian axis without a name shows its bare index, counted from 0, unlike the axis fallback
  // above, which counts from 1.
  return cart >= 0 && cart < kNamedCarts ? cart_names[static_cast<std::size_t>(cart)] : std::to_string(cart);
}

// The camera row can be used only while the camera speed flag is non-zero. The row must exist
// first, so this runs after the page is built or refreshed; with no page or no camera axis it does
// nothing.
void enable_camera_row() {
  auto* d = static_cast<MimicWindow*>(g_axis_page);
  if (d == nullptr || camera_axis() < 0 || d->rows.size() <= static_cast<std::size_t>(camera_axis())) return;
  d->rows[static_cast<std::size_t>(camera_axis())].Enable(flag(kFlagCameraSpeed) != 0);
}

void on_axis_apply(widgets::CDialogWindow*, int) { apply_axis_mimic_setup(); }
void on_cart_apply(widgets::CDialogWindow*, int) { apply_cartesian_mimic_setup(); }

// Builds either page. N ties the number of labels to the number of values at compile time. `edit`
// must already hold at least `rows` elements, because each box takes the address of its own.
template <std::size_t N>
void build(widgets::CDialogWindow** owner, const char* title, int width, int rows, std::vector<int>& edit,
           const std::array<const char*, N>& names, const std::array<int, N>& values, bool axes,
           widgets::DialogCallback apply) {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int row = m.row_height > 0 ? m.row_height : 14;
  // With a row height of 14 the step is 20, so 7 rows give a window 220 high; the first row starts
  // at 66 and the last ends at 200.
  const int step = row + 6;
  auto made = std::make_unique<MimicWindow>();
  // Taken before the move below, which leaves `made` empty.
  MimicWindow* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), title, width, (rows + 4) * step, owner, 0, nullptr) ==
      nullptr) {
    return;
  }
  d->SetApplyCallback(apply, 0);
  widgets::create_label(d->title, *d, ui::Rect{10, 6, width - 10, 6 + row}, title, ui::kAlignCentre);
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{
      {"Apply", widgets::kCmdApply, "Accept Mimic Settings"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, (width - 40) / 3, 12 + row);
  int top = 24 + 3 * row;
  for (int i = 0; i < rows; ++i) {
    widgets::CRadioBox& box = d->rows.emplace_back();
    const std::string label = axes ? axis_label(i) : cart_label(i);
    box.Create(label.c_str(), static_cast<int>(N), names.data(), values.data(), &edit[static_cast<std::size_t>(i)],
               ui::Rect{10, top, width - 10, top + row}, d, 0, false);
    (void)d->tool_tip().AddControlTip(box, "Axis Mimic Mode");
    top += step;
  }
  d->show();
  d->raise();
  d->FinishBuild();
}

}  // namespace

MimicEnv& mimic_env() { return g_env; }
widgets::CDialogWindow* axis_mimic_window() { return g_axis_page; }
widgets::CDialogWindow* cart_mimic_window() { return g_cart_page; }

// Null when the page is closed or the axis has no row. The box belongs to the page, so the pointer
// is good only until the page closes.
ui::Window* axis_mimic_switch(int axis) {
  auto* d = static_cast<MimicWindow*>(g_axis_page);
  if (d == nullptr || axis < 0 || static_cast<std::size_t>(axis) >= d->rows.size()) return nullptr;
  return &d->rows[static_cast<std::size_t>(axis)];
}
ui::Window* cart_mimic_switch(int cart) {
  auto* d = static_cast<MimicWindow*>(g_cart_page);
  if (d == nullptr || cart < 0 || static_cast<std::size_t>(cart) >= d->rows.size()) return nullptr;
  return &d->rows[static_cast<std::size_t>(cart)];
}

void show_axis_mimic_setup() {
  // The edit copy is reloaded on every call, even with the page already open, so choices not yet
  // applied are dropped.
  const auto& live = live_axes();
  g_axis_edit.assign(live.begin(), live.begin() + axis_rows());
  if (auto* d = static_cast<MimicWindow*>(g_axis_page); d != nullptr) {
    for (widgets::CRadioBox& b : d->rows) b.Refresh();
    enable_camera_row();
    g_axis_page->raise();
    g_axis_page->set_focus();
    return;
  }
  const widgets::WindowMetrics& m = widgets::window_metrics();
  log_level(5, "Now create the axis mimic switches\n");
  build(&g_axis_page, "Axis Mimic Setup", std::max(m.screen_width / 2, 480), axis_rows(), g_axis_edit, kAxisChoices,
        kAxisValues, true, on_axis_apply);
  // Comes after the build, which creates the camera row; if the window did not open, the page
  // pointer is null and nothing happens.
  enable_camera_row();
}

void show_cartesian_mimic_setup() {
  const auto& live = live_carts();
  g_cart_edit.assign(live.begin(), live.begin() + cart_count());
  if (auto* d = static_cast<MimicWindow*>(g_cart_page); d != nullptr) {
    for (widgets::CRadioBox& b : d->rows) b.Refresh();
    g_cart_page->raise();
    g_cart_page->set_focus();
    return;
  }
  const widgets::WindowMetrics& m = widgets::window_metrics();
  log_level(5, "Now create the tt mimic switches\n");
  // A screen 1280 wide gives 500; one 800 wide would give 312, so the minimum of 400 is used.
  build(&g_cart_page, "Cartesian Mimic Setup", std::max(m.screen_width * 250 / 640, 400), cart_count(), g_cart_edit,
        kCartChoices, kCartValues, false, on_cart_apply);
}

namespace {
// Shared by both Apply buttons. If the page was never opened the edit copy is empty: no mode
// changes, but the headings and the engine's switch are still refreshed.
void apply_modes(std::vector<std::int32_t>& live, const std::vector<int>& edit, widgets::CDialogWindow** page) {
  for (std::size_t i = 0; i < edit.size() && i < live.size(); ++i) {
    // Only a real difference marks the job as modified, so the comparison has to come before the
    // copy.
    if (live[i] != edit[i]) jobs::set_job_modified();
    live[i] = edit[i];
  }
  // Runs after the copy, as does the engine call below, so both see the new modes; mimic_on()
  // looks at axes and Cartesian axes together, whichever page was applied.
  seam::run(g_env.show_axis_headings, "MimicEnv::show_axis_headings");
  (void)link::togglemimic(mimic_on());
  if (*page != nullptr) (*page)->destroy();
  *page = nullptr;
}
}  // namespace

void apply_axis_mimic_setup() { apply_modes(live_axes(), g_axis_edit, &g_axis_page); }
void apply_cartesian_mimic_setup() { apply_modes(live_carts(), g_cart_edit, &g_cart_page); }

void convert_axes_to_mimic() {
  // The ticks are read from the selection list first; the list is closed only at the end.
  read_axis_selection();
  if (const link::Status s = link::tio_precalc(); s != 0) {
    shell::error_box("Move did not calculate codee %d, fix and try again\n", s);
    return;
  }
  // Saved once the move is known to calculate and before the first conversion, so one undo step
  // covers all the ticked axes.
  jobs::save_undo(kUndoAxisMimic);
  const auto& ticked = axis_selected();
  // Stops at the soft axes, so the camera row is not converted here.
  for (int i = 0; i < soft_axes() && static_cast<std::size_t>(i) < ticked.size(); ++i) {
    if (ticked[static_cast<std::size_t>(i)] == 0) continue;
    // The first argument selects the kind: 0 for an axis, 1 for a Cartesian axis as in
    // convert_carts_to_mimic(). A failure is reported and the loop goes on to the next tick.
    const link::Status s = link::tio_convert_to_mimic(0, static_cast<float>(i));
    if (s == 0) {
      live_axes()[static_cast<std::size_t>(i)] = kMimicSave;
      // Keeps an open page in step; otherwise its next Apply would write the old mode back over
      // Save.
      if (static_cast<std::size_t>(i) < g_axis_edit.size()) g_axis_edit[static_cast<std::size_t>(i)] = kMimicSave;
      (void)link::ctl_set_axis_mimic_state(i, kMimicSave);
    } else if (s == kStatusAlreadyMimic) {
      seam::run(g_env.axis_error_box, "MimicEnv::axis_error_box", i,
                std::string(flag(kFlagTrackMode) != 0 ? "Could not convert axis - Already a mimic move on that axis"
                                                      : "Could not convert axis. Already a mimic move on that axis ?"));
    } else if (s == kStatusRunState) {
      shell::error_box("Could not convert axis %s. illegal run state", axis_label(i).c_str());
    } else {
      seam::run(g_env.axis_error_box, "MimicEnv::axis_error_box", i,
                "Could not mimic convert \n reason " + link::engine_error_text(s) + "\n");
    }
  }
  // The boxes read the edit copy changed above, so they must be refreshed to show Save.
  if (auto* d = static_cast<MimicWindow*>(g_axis_page); d != nullptr) {
    for (widgets::CRadioBox& b : d->rows) b.Refresh();
  }
  seam::run(g_env.show_axis_headings, "MimicEnv::show_axis_headings");
  close_axis_selection();
}

void convert_carts_to_mimic() {
  read_cart_selection();
  jobs::save_undo(kUndoCartMimic);
  if (const link::Status s = link::tio_precalc(); s != 0) {
    log_info("Calculating move failed on Doing a TT mimic conversion code %d\n", s);
    return;
  }
  const auto& ticked = cart_selected();
  for (int c = 0; c < cart_count(); ++c) {
    if (ticked[static_cast<std::size_t>(c)] == 0) continue;
    const link::Status s = link::tio_convert_to_mimic(1, static_cast<float>(c));
    if (s == 0) {
      live_carts()[static_cast<std::size_t>(c)] = kMimicSave;
      // As for the axes, the page's copy follows the job so that a later Apply does not undo the
      // change.
      if (static_cast<std::size_t>(c) < g_cart_edit.size()) g_cart_edit[static_cast<std::size_t>(c)] = kMimicSave;
      (void)link::ctl_set_cart_mimic_state(c, kMimicSave);
    } else if (s == kStatusAlreadyMimic) {
      shell::error_box("Could not convert cart axis %s. No move on that axis?", cart_label(c).c_str());
    } else if (s == kStatusRunState) {
      shell::error_box("Could not convert cart axis %s. illegal run state", cart_label(c).c_str());
    } else {
      shell::error_box("Could not mimic convert carts %s reason %d\n", cart_label(c).c_str(), s);
    }
  }
  if (auto* d = static_cast<MimicWindow*>(g_cart_page); d != nullptr) {
    for (widgets::CRadioBox& b : d->rows) b.Refresh();
  }
  seam::run(g_env.show_axis_headings, "MimicEnv::show_axis_headings");
  close_cart_selection();
}

// Closes without applying; the edit copies are loaded afresh when a page is next shown.
void close_mimic_pages() {
  for (widgets::CDialogWindow** w : {&g_axis_page, &g_cart_page}) {
    if (*w != nullptr) (*w)->destroy();
    *w = nullptr;
  }
}

}  // namespace tavix::setup
