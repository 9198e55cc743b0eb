/*
 * Keeps one set of lens values in the file-wide `g` and shows them on a form whose fields point
 * straight at that storage and at the working lens. Typed edits and timer ticks both lead to
 * `update_hyperfocal`, which ends in `update_near_far`, which ends in a redraw; a change of focus
 * distance alone enters at the second step. Opening the page first fills and recomputes the
 * values, then builds the window and starts the timer, so the first display is already consistent.
 * Closing stops the timer before the window goes.
 */
#include "operator/setup/lens/depth_of_field_page.h"

#include <algorithm>
#include <array>
#include <memory>

#include "operator/link/engine_adapters.h"
#include "operator/link/engine_status.h"
#include "operator/link/link_state.h"
#include "operator/setup/lens/lens_calibration.h"
#include "operator/setup/common/lens_files.h"
#include "operator/setup/common/setup_form.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::setup {

namespace {

constexpr int kLiveMs = 250;
// Engine lens values: 0 focus distance (metres), 1 focal length, 4 f-stop.
constexpr int kValueFocus = 0;
constexpr int kValueFocalLength = 1;
constexpr int kValueFStop = 4;
// Job flags of the lens control modes.
constexpr std::size_t kFlagFocus = 1;
constexpr std::size_t kFlagZoom = 23;
constexpr std::size_t kFlagIris = 24;
// Indexed by the MeasureType setting, so the order must match its values, starting with 0 for
// metres.
constexpr std::array<const char*, 5> kUnitNames{"Metres", "Centimetres", "Feet", "Inches", "FeetNInches"};

struct DofPage : widgets::CDialogWindow {
  std::array<ui::Button, 1> buttons;
  ui::Label units;
  SetupForm form;
};

// The values live here rather than in the page, so they exist before the window does and the form
// can hold their addresses. The `seen_` members are the values at the last focus-following tick;
// they start at 0, so ordinary lens values count as changed on the first one.
struct State {
  widgets::CDialogWindow* owner = nullptr;
  DepthOfFieldValues v;
  float seen_focus = 0, seen_stop = 0, seen_focal = 0;
};
State g;

// The cast relies on `build` being the one place that fills `g.owner`, with a DofPage. The result
// is null when no page is open.
DofPage* page() { return static_cast<DofPage*>(g.owner); }

std::int32_t job_flag(std::size_t i) { return storage::settings_state().config.jobflags.flags[i]; }
bool iris_in_stops() { return job_flag(kFlagIris) == 1; }
bool zoom_in_focal_length() { return job_flag(kFlagZoom) == 2; }
bool focus_follows() { return job_flag(kFlagFocus) != 0; }

void refresh() {
  if (DofPage* d = page()) d->form.refresh();
}

void stop_timer() {
  if (shell::CMainWindow* main = shell::main_window()) main->kill_timer(shell::TIMER_LENS_SETUP);
}

void on_exit(widgets::CDialogWindow*, int) { close_depth_of_field(); }
// Focal length, circle of confusion and f-stop all enter the hyperfocal formula, so an edit of one
// reruns the whole chain. Focus distance does not, so `on_focus` recomputes near and far alone.
void on_setting(float) { update_hyperfocal(); }
void on_focus(float) { update_near_far(); }

void build() {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int screen = m.screen_width > 0 ? m.screen_width : 640;
  // The form gets 35 percent of the screen but at least 360: a 1920 wide screen gives 672, a 640
  // wide one gives 224 and so 360. The longest captions are passed so that the width can allow for
  // them.
  const int width = SetupForm::width_for(std::max(screen * 35 / 100, 360),
                                         {"Focal Length(mm) ", "Circle of Confusion", "Hyperfocal Distance"});
  const int height = 9 * (row + 6) + 2 * row;
  auto made = std::make_unique<DofPage>();
  DofPage* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Depth of Field", width, height, &g.owner, 0, nullptr) ==
      nullptr) {
    return;
  }
  d->set_command(widgets::kCmdExit, on_exit, 0);
  static constexpr std::array<widgets::ButtonSpec, 1> kButtons{{{"Exit", widgets::kCmdExit, "Cancel the Dialog"}}};
  widgets::create_button_row(d->buttons, kButtons, *d, width, (width - 40) / 3, 6);
  Lensdata& l = working_lens().lens;
  SetupForm& f = d->form;
  f.begin(*d, 12 + 2 * row, width, row + 2);
  f.number({"Focal Length(mm) ", &g.v.focal_length, false, 1, 1000, 2, "Lens focal length", true})
      .SetOnChange(on_setting);
  // This field is bound to the working lens itself, so an edit changes the lens; focal length and
  // f-stop are bound to the page's own copies.
  f.number({"Circle of Confusion", &l.circle_of_confusion, false, 0, 99, 4,
            "Circle of Confusion in thousandths of an inch"})
      .SetOnChange(on_setting);
  f.number({"F Stop", &g.v.f_stop, false, 0, 9999, 2, "F Stop"}).SetOnChange(on_setting);
  f.number({"Hyperfocal Distance", &g.v.hyperfocal, false, 0, 9999, 2, "Hyperfocal distance"}).enable(false);
  f.new_row();
  f.number({"Near Distance", &g.v.near_distance, false, 0, 99999, 2, "Nearest distance in focus"}).enable(false);
  f.number({"Focus On", &g.v.focus, false, 0, 99999, 2, ""}).SetOnChange(on_focus);
  f.number({"Far Distance", &g.v.far_distance, false, 0, 99999, 2, "Furthest distance in focus"}).enable(false);
  f.new_row();
  // A stored unit outside the table falls to the nearest end, which keeps the index below valid.
  const int unit = std::clamp(storage::main_settings().MeasureType, 0, static_cast<int>(kUnitNames.size()) - 1);
  const ui::Rect r = f.take_rows(1);
  widgets::create_label(d->units, *d, r, std::string("Distances measured in: ") + kUnitNames[static_cast<std::size_t>(unit)],
                        ui::kAlignCentre);
  d->show();
  d->raise();
  d->FinishBuild();
  // Started last, so a window that failed to open leaves no timer running.
  if (shell::CMainWindow* main = shell::main_window()) main->set_timer(shell::TIMER_LENS_SETUP, kLiveMs);
}

}  // namespace

DepthOfFieldValues& depth_of_field_values() { return g.v; }
widgets::CDialogWindow* depth_of_field_window() { return g.owner; }

ui::Window* depth_of_field_control(std::string_view label) {
  DofPage* d = page();
  return d != nullptr ? d->form.control(label) : nullptr;
}

// The formula works in metres, so both inputs are converted from the display unit and both results
// back to it.
void update_near_far() {
  const DepthOfField dof =
      near_far_from_focus(link::units_to_internal(g.v.hyperfocal), link::units_to_internal(g.v.focus));
  g.v.near_distance = link::units_from_internal(dof.near_m);
  // Past the hyperfocal distance everything to infinity is sharp.
  g.v.far_distance = link::units_from_internal(dof.far_m);
  refresh();
}

// The replacements are written back to the page and the working lens, so the form shows the
// numbers actually used.
void update_hyperfocal() {
  Lensdata& l = working_lens().lens;
  // Values no lens can have are replaced at every recompute.
  if (l.circle_of_confusion <= 0.00001f) l.circle_of_confusion = 0.001f;
  if (g.v.f_stop <= 0.0f) g.v.f_stop = 8.0f;
  g.v.hyperfocal = link::units_from_internal(hyperfocal_m(g.v.focal_length, g.v.f_stop, l.circle_of_confusion));
  update_near_far();
}

void show_depth_of_field() {
  Lensdata& l = working_lens().lens;
  if (l.circle_of_confusion <= 0.00001f) l.circle_of_confusion = 0.001f;
  if (g.v.f_stop <= 0.0f) g.v.f_stop = 8.0f;
  // A live f-stop or focus overrides the remembered one only while its control mode is on;
  // otherwise the last value on the page is kept.
  if (iris_in_stops()) g.v.f_stop = link::tio_get_cart_value_v(kValueFStop);
  if (focus_follows()) g.v.focus = link::units_from_internal(link::tio_get_cart_value_v(kValueFocus));
  if (storage::main_settings().Debug != 0) g.v.f_stop = std::clamp(g.v.f_stop, 1.9f, 64.0f);
  // Copied from the lens at each opening, with 50 mm standing in for anything below 1 mm.
  g.v.focal_length = l.focal_length >= 1.0f ? l.focal_length : 50.0f;
  update_hyperfocal();
  // A page that is already open is brought forward with the new values instead of being built
  // twice.
  if (g.owner != nullptr) {
    g.owner->show();
    g.owner->raise();
    return;
  }
  build();
}

void close_depth_of_field() {
  stop_timer();
  if (g.owner != nullptr) g.owner->close();
}

void stop_live_lens_values() { stop_timer(); }

void update_lens_live_values() {
  if (iris_in_stops()) g.v.f_stop = link::tio_get_cart_value_v(kValueFStop);
  if (zoom_in_focal_length()) g.v.focal_length = link::tio_get_cart_value_v(kValueFocalLength);
  if (!focus_follows()) return;
  // This runs before the new focus is read, so its near and far still use the old distance. The
  // test two lines down repeats the stop and focal checks so that near and far are worked out
  // again with the new focus.
  if (g.v.focal_length != g.seen_focal || g.v.f_stop != g.seen_stop) update_hyperfocal();
  g.v.focus = link::units_from_internal(link::tio_get_cart_value_v(kValueFocus));
  if (g.v.focus != g.seen_focus || g.v.f_stop != g.seen_stop || g.v.focal_length != g.seen_focal) update_near_far();
  // Stored after the recompute, so `seen_stop` holds the f-stop as `update_hyperfocal` left it,
  // including a replaced one.
  g.seen_focus = g.v.focus;
  g.seen_stop = g.v.f_stop;
  g.seen_focal = g.v.focal_length;
}

}  // namespace tavix::setup
