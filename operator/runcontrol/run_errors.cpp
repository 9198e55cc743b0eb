/*
 * Turns a refused run into windows that name the axes over their limits and offer ways on.
 * run_error_analysis notes the run kind, reads the faults of each axis and then shows either one
 * table of all faulted axes or a window per axis. The Rescale and Slower buttons change the job
 * and go through rerun, which prepares it again with the noted kind before handing over to a hook.
 * The roll check and the goto dialog build on the same window class but take their figures from
 * other engine calls. All of it shares g_errors, whose window pointers are the owner slots, so a
 * slot is emptied before a new window takes it.
 */
#include "operator/runcontrol/run_errors.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "common/blank.h"
#include "common/engine_error.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/job_state.h"
#include "operator/link/engine_api.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/engine_calls.h"
#include "operator/runcontrol/move_check.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_job.h"
#include "operator/runcontrol/run_shared.h"
#include "operator/shell/message_windows.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/painter.h"

namespace tavix::runcontrol {

namespace {

RunErrorState g_errors;

// Colours hold red in the low byte, then green, then blue; factor_colour packs its result the same
// way.
constexpr std::uint32_t kRed = 0x0000FFu;
constexpr std::uint32_t kWhite = 0xFFFFFFu;
// Lies outside the 24 colour bits, so it cannot clash with a real colour; add_label then leaves
// the label's own background.
constexpr std::uint32_t kNoColour = 0xFFFFFFFFu;
// The bit in a fault reader's status that says the axis is over; read_axis_faults tests it alone.
constexpr int kFaultFlag = 0x100;
// Caps the factor for the table and its colour, which also keeps the colour arithmetic small
// enough for an int.
constexpr float kFactorMax = 255.0f;

// The values index the three pointers kept for each axis in axis_windows, so they must stay 0 to
// 2.
enum AxisWindowKind : int { kAxisError = 0, kAxisMoveError = 1, kAxisRollError = 2 };

// Command ids of the windows.
constexpr int kCmdRescale = widgets::kCmdApply;   // 10501, also "OK" of "%s Move Error" and "Execute"
constexpr int kCmdExit = widgets::kCmdExit;       // 10502
// Ids may be reused between windows but not within one, because the window looks up a button's
// action by its id.
constexpr int kCmdStepItAxis = widgets::kCmdCalc; // 10505
constexpr int kCmdRunIt = widgets::kCmdExtra1;    // 10507, also "Browse it"
constexpr int kCmdStepIt = widgets::kCmdExtra1 + 1;  // 10508
constexpr int kCmdSlower = widgets::kCmdExtra1 + 2;  // 10509

// The soft axes plus one for an internal camera, but not above the engine's own count: 8 soft axes
// with a camera and naxes 8 give 8.
int system_axes() {
  const int n = soft_axes() + (storage::main_settings().CamInternal ? 1 : 0);
  return std::min(n, static_cast<int>(engine::move_state().naxes));
}

// The variable carries -1 in to ask about the whole move, where read_axis_faults sends an axis
// number, and brings the factor back. Callers that divide by the result test that it is above 0
// first, which also covers a value left at -1.
float whole_move_factor() {
  float f = -1.0f;
  (void)tio_get_fastest_frames(&f);
  return f;
}

void hhb_text(const char* text) { show_hhb_text(text); }

// The unit of all layouts here, in pixels. The floor of 8 keeps windows and buttons from
// collapsing when the metrics give no useful row height.
int row_unit() { return std::max(widgets::window_metrics().row_height, 8); }

// The text is cut at 63 characters, so a new format must fit in that with its value filled in. The
// same holds for fmt_int.
std::string fmt(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}
std::string fmt_int(const char* format, int v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// Destroys the window an owner pointer holds (the window clears it).
void close_window(widgets::CDialogWindow*& owner) {
  if (owner != nullptr) owner->destroy();
  owner = nullptr;
}

}  // namespace

// ---- Faults ----

bool AxisFaults::any() const { return std::any_of(fault.begin(), fault.end(), [](bool b) { return b; }); }
// The faults that more frames or a slower camera can cure. Travel faults are left out, since a
// change of timing does not change the positions reached.
bool AxisFaults::speed() const {
  return fault[kFaultOverSpeed] || fault[kFaultReverseSpeed] || fault[kFaultAccel] || fault[kFaultDecel];
}

// Turns a place in the move, given as a fraction, into a frame and drops the remainder: start 100,
// length 200 and fraction 0.333 give 166.6, so frame 166.
int frame_at_move_fraction(float fraction) {
  const auto& job = jobs::job_state().job;
  return static_cast<int>(std::trunc(job.f32(jobf::kMoveStart) + fraction * job.f32(jobf::kMoveLength)));
}

AxisFaults read_axis_faults(int axis) {
  using Reader = EngineStatus (*)(int, float*);
  // Each pair holds the reader that tests for a fault and the one that tells where it is. The
  // order must match the kFault indexes, because k picks the pair as well as the entry in fault
  // and frame.
  static constexpr std::array<std::pair<Reader, Reader>, kFaultKinds> kReaders{{
      {tio_max_travel_fault_v, tio_max_travel_frame_v},
      {tio_min_travel_fault_v, tio_min_travel_frame_v},
      {tio_over_speed_fault_v, tio_over_speed_frame_v},
      {tio_reverse_speed_fault_v, tio_reverse_speed_frame_v},
      {tio_over_accel_fault_v, tio_over_accel_frame_v},
      {tio_over_decel_fault_v, tio_over_decel_frame_v},
  }};
  AxisFaults f;
  f.axis = axis;
  for (int k = 0; k < kFaultKinds; ++k) {
    float value = 0;
    if ((kReaders[static_cast<std::size_t>(k)].first(axis, &value) & kFaultFlag) == 0) continue;
    float at = 0;
    // When the place cannot be read the fault still counts and is put at the first frame of the
    // move.
    if (kReaders[static_cast<std::size_t>(k)].second(axis, &at) != 0) at = 0;
    f.fault[static_cast<std::size_t>(k)] = true;
    f.frame[static_cast<std::size_t>(k)] = frame_at_move_fraction(at);
  }
  // One variable serves both ways: the axis number goes in as a float and the factor for that axis
  // comes out.
  float factor = static_cast<float>(axis);
  (void)tio_get_fastest_frames(&factor);
  f.factor = factor;
  return f;
}

// Runs from green at factor 1 to red at 2. At 1.5 both parts are 127, a dark yellow; below 1 the
// clamps hold it at full green, and above 2 at full red.
std::uint32_t factor_colour(float f) {
  f = std::min(f, kFactorMax);
  const int red = std::min(static_cast<int>(std::trunc((f - 1.0f) * 255.0f)), 255);
  const int green = std::max(static_cast<int>(std::trunc((2.0f - f) * 255.0f)), 0);
  return static_cast<std::uint32_t>(std::clamp(red, 0, 255)) | (static_cast<std::uint32_t>(std::min(green, 255)) << 8);
}

std::string axis_fault_text(const AxisFaults& f, float whole_factor) {
  static constexpr std::array<const char*, kFaultKinds> kLines{
      "\n -  Move exceeds Max limit of travel at frame %#5d   ",
      "\n -  Move exceeds Min limit of travel at frame  %#5d   ",
      "\n -  Over speed at frame      %#5d   ",
      "\n -  Over speed in reverse at frame     %#5d   ",
      "\n -  Over acceleration at frame  %#5d   ",
      "\n -  Over deceleration at frame %#5d   ",
  };
  // The axis name goes in as an argument, never as part of the format.
  char head[96];
  std::snprintf(head, sizeof head, " Axis %s  Number %d ", axis_name(f.axis).c_str(), f.axis + 1);
  std::string text = head;
  for (int k = 0; k < kFaultKinds; ++k) {
    if (f.fault[static_cast<std::size_t>(k)]) text += fmt_int(kLines[static_cast<std::size_t>(k)], f.frame[static_cast<std::size_t>(k)]);
  }
  // Advice on length and speed is given only without a travel fault, as slowing down would not
  // bring the axis back inside its limits.
  if (!f.travel()) {
    const auto& job = jobs::job_state().job;
    const float len = job.f32(jobf::kMoveLength);
    // The added 1 makes up for the dropped fraction, so the suggestion is not too short: 200
    // frames at factor 1.5 give 301.
    text += fmt_int("\n -  Fastest for this axis %#5d frames   ", static_cast<int>(std::trunc(len * f.factor + 1.0f)));
    text += fmt_int("\n -  Fastest move would be %#5d frames   ", static_cast<int>(std::trunc(len * whole_factor + 1.0f)));
    const int cam = camera_axis();
    // The camera hint is left out when there is no camera axis or when the camera itself is at
    // fault. The test on the factor guards the division; a speed of 24 with factor 1.5 suggests
    // 16.00.
    if (cam >= 0 && cam != f.axis && whole_factor > 0.0f) {
      text += fmt("\n -  Or reduce camera speed to %3.2f   ", static_cast<double>(job.f32(jobf::kMoveSpeed) / whole_factor));
    }
  }
  return text;
}

// ---- Windows ----

ui::Label& RunErrorWindow::add_label(const ui::Rect& r, const std::string& text, std::uint32_t background) {
  // The window owns its labels through pointers, so the returned reference stays valid when the
  // list grows, until the window goes.
  auto label = std::make_unique<ui::Label>();
  label->create(this, r, NextControlId(), text);
  label->set_font(widgets::window_metrics().dialog_font);
  if (background != kNoColour) label->set_background(background);
  label->show();
  labels_.push_back(std::move(label));
  return *labels_.back();
}

// Files the action under the command id, where on_command finds it. A second button with the same
// id would replace the first one's action, and a disabled button is still shown.
ui::Button& RunErrorWindow::add_button(const ui::Rect& r, int command, const std::string& label, const std::string& tip,
                                       std::function<void()> action, bool enabled) {
  auto b = std::make_unique<ui::Button>();
  b->create(this, r, command, label);
  b->set_font(widgets::window_metrics().dialog_font);
  if (!tip.empty()) b->set_tool_tip(tip);
  b->enable(enabled);
  b->show();
  actions_[command] = std::move(action);
  buttons_.push_back(std::move(b));
  return *buttons_.back();
}

ui::Button* RunErrorWindow::button(int command) const {
  for (const auto& b : buttons_) {
    if (b->id() == command) return b.get();
  }
  return nullptr;
}

void RunErrorWindow::on_command(int id) {
  auto it = actions_.find(id);
  // Ids without an action of their own fall through: Exit closes the window and the rest go to the
  // base class. An Exit button with an action takes that instead, which the goto dialog relies on.
  if (it == actions_.end()) {
    if (id == kCmdExit) {
      destroy();
      return;
    }
    widgets::CDialogWindow::on_command(id);
    return;
  }
  // A command for a disabled button is dropped here too, however it was sent.
  if (ui::Button* b = button(id); b != nullptr && !b->enabled()) return;
  // The action may destroy this window: it runs from a copy.
  std::function<void()> action = it->second;
  if (action) action();
}

RunErrorState& run_error_state() { return g_errors; }

// The windows must go first, because the assignment wipes the pointers to them. It also puts the
// hooks back to their defaults, so they have to be set again before the next use.
void reset_run_error_state() {
  close_window(g_errors.move_error);
  close_window(g_errors.goto_error);
  free_axis_error_windows();
  g_errors = RunErrorState{};
}

// Open windows are closed before assign overwrites the pointers that own them. A negative count is
// taken as 0.
void alloc_axis_error_windows(int axes) {
  free_axis_error_windows();
  g_errors.axis_windows.assign(static_cast<std::size_t>(std::max(axes, 0)), {nullptr, nullptr, nullptr});
}

void free_axis_error_windows() {
  for (auto& set : g_errors.axis_windows) {
    // Bound by reference so that close_window nulls the stored pointer, not a copy. The list is
    // cleared only after this loop, because each window was given the address of its slot.
    for (auto*& w : set) close_window(w);
  }
  g_errors.axis_windows.clear();
}

namespace {

// The owner slot of an axis's window of a kind; grows the sets when the
// axis count grew since they were allocated.
widgets::CDialogWindow** axis_slot(int axis, AxisWindowKind kind) {
  if (axis < 0) return nullptr;
  if (static_cast<std::size_t>(axis) >= g_errors.axis_windows.size()) {
    g_errors.axis_windows.resize(static_cast<std::size_t>(axis) + 1, {nullptr, nullptr, nullptr});
  }
  return &g_errors.axis_windows[static_cast<std::size_t>(axis)][static_cast<std::size_t>(kind)];
}

// Size of a window text in the dialog font: the widest line by the line
// count times the tallest line (measured even before the main window exists).
ui::Size measure_block(const std::string& text) {
  const ui::Font& font = widgets::window_metrics().dialog_font;
  // Starting from the row unit makes each line at least a row high. Three lines, the widest 200
  // pixels and the tallest 18, give 202 by 54.
  int widest = 0, tallest = row_unit();
  const std::vector<std::string_view> lines = shell::message_lines(text);
  for (std::string_view line : lines) {
    const ui::Size sz = ui::measure_text(font, line);
    widest = std::max(widest, sz.width);
    tallest = std::max(tallest, sz.height);
  }
  // A pixel either side: a glyph may reach past its advance, and a label
  // exactly as wide as its text would wrap it.
  return ui::Size{widest > 0 ? widest + 2 : 0, static_cast<int>(lines.size()) * tallest};
}

// Opens the window with its text but does not show it: the caller adds the buttons and then calls
// finish. An earlier window of the same kind for this axis is replaced. Null comes back for a
// negative axis or when the window cannot be made, and callers must test for it.
RunErrorWindow* open_text_window(int axis, AxisWindowKind kind, const char* title_format, const std::string& text,
                                 int button_rows) {
  widgets::CDialogWindow** slot = axis_slot(axis, kind);
  if (slot == nullptr) return nullptr;
  close_window(*slot);
  const int u = row_unit();
  const ui::Size t = measure_block(text);
  // The minimum of 12 units leaves axis_move_error_box room for two buttons of 3 units side by
  // side with gaps between them.
  const int width = std::max(t.width + u, 12 * u);
  // The division drops its remainder: one row of buttons adds 3 units to the text height, two rows
  // add 5.
  const int height = t.height + u * (1 + 3 * button_rows / 2 + 1);
  char title[96];
  std::snprintf(title, sizeof title, title_format, axis_name(axis).c_str());
  auto made = std::make_unique<RunErrorWindow>();
  // Taken before ownership moves into OpenCentered, and used only once that has succeeded.
  RunErrorWindow* w = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), title, width, height, slot, 0, nullptr) == nullptr) {
    log_error("%s window could not be made\n", title);
    return nullptr;
  }
  w->add_label(ui::Rect{u / 2, u / 2, width - u / 2, u / 2 + t.height}, text);
  return w;
}

void finish(RunErrorWindow* w) {
  w->show();
  w->FinishBuild();
}

// Neither this nor step_it closes the window; the hook receives it and decides.
void run_it(widgets::CDialogWindow* w) {
  seam::run(g_errors.hooks.on_run_it, "RunErrorHooks::on_run_it", w);
}
void step_it(widgets::CDialogWindow* w) {
  seam::run(g_errors.hooks.on_step_it, "RunErrorHooks::on_step_it", w);
}

}  // namespace

// Returns the length of the text, or 0 when no window opened.
int axis_error_box(int axis, const std::string& text) {
  RunErrorWindow* w = open_text_window(axis, kAxisError, "%s Error", text, 1);
  if (w == nullptr) return 0;
  const int u = row_unit();
  const ui::Size c = w->client_size();
  w->add_button(ui::Rect{(c.width - 3 * u) / 2, c.height - 3 * u / 2, (c.width + 3 * u) / 2, c.height - u / 2},
                kCmdExit, "Exit", "", [w] { w->destroy(); });
  finish(w);
  return static_cast<int>(text.size());
}

// With a travel fault only OK and Exit are offered, so the move cannot be run or stepped unchanged
// from here. Otherwise a second row adds Step It and Run It.
void axis_move_error_box(int axis, bool limits, const std::string& text) {
  RunErrorWindow* w = open_text_window(axis, kAxisMoveError, "%s Move Error", text, limits ? 1 : 2);
  if (w == nullptr) return;
  const int u = row_unit();
  const ui::Size c = w->client_size();
  const int rows = limits ? 1 : 2;
  const int top = c.height - rows * 3 * u / 2;
  // Three equal gaps around two buttons: at 12 units of width the gap is 2, which puts the buttons
  // at 2 to 5 and 7 to 10.
  const int g = (c.width - 6 * u) / 3;
  w->add_button(ui::Rect{g, top, g + 3 * u, top + u}, kCmdRescale, "OK", "", [w] { rescale_and_rerun(w); });
  w->add_button(ui::Rect{2 * g + 3 * u, top, 2 * g + 6 * u, top + u}, kCmdExit, "Exit", "", [w] { w->destroy(); });
  if (!limits) {
    const int top2 = top + 3 * u / 2;
    w->add_button(ui::Rect{g, top2, g + 3 * u, top2 + u}, kCmdStepItAxis, "Step It", "", [w] { step_it(w); });
    w->add_button(ui::Rect{2 * g + 3 * u, top2, 2 * g + 6 * u, top2 + u}, kCmdRunIt, "Run It", "", [w] { run_it(w); });
  }
  finish(w);
}

void axis_roll_error_box(int axis, const std::string& text) {
  RunErrorWindow* w = open_text_window(axis, kAxisRollError, "%s Pre/Pst Roll Error", text, 1);
  if (w == nullptr) return;
  const int u = row_unit();
  const ui::Size c = w->client_size();
  w->add_button(ui::Rect{(c.width - 3 * u) / 2, c.height - 3 * u / 2, (c.width + 3 * u) / 2, c.height - u / 2},
                kCmdExit, "OK", "", [w] { w->destroy(); });
  finish(w);
}

namespace {
// A bad move no axis's limits explain (a tracked pose the rig cannot reach):
// the engine's own word for it, rather than a refusal that shows nothing.
void bad_move_without_axis_faults() {
  log_error("Bad move with no axis over its limits\n");
  shell::error_box("%s", engine_error_text(E_BADMOVE).c_str());
}
}  // namespace

void run_error_analysis(int status, RunKind kind) {
  // Stored before anything else, because rerun reads it later when a button is pressed.
  g_errors.run_it_kind = kind;
  if (status != E_BADMOVE) {
    switch (status) {
      case 10: shell::error_box(" Illegal Run State \n  Timing error?, contact Zolt "); break;
      case 36: shell::error_box(" Invalid Speed Profile Curve \n  Please correct "); break;
      case 37: shell::error_box(" Invalid Scaling vectors \n  Please correct "); break;
      default: shell::error_box("Run job error %d  \n consult Zolt for help\n", status); break;
    }
    return;
  }
  const int axes = system_axes();
  if (storage::main_settings().OneBox != 0) {
    // The table window draws its lines from these rows, so those of an earlier failure must go
    // first.
    g_errors.rows.clear();
    // Starting at 1 means the advice worked out from it never asks for a shorter move or a faster
    // camera.
    float worst = 1.0f;
    bool limits = false, speed = false;
    for (int a = 0; a < axes; ++a) {
      const AxisFaults f = read_axis_faults(a);
      if (!f.any()) continue;
      worst = std::max(worst, f.factor);
      limits = limits || f.travel();
      speed = speed || f.speed();
      g_errors.rows.push_back(f);
    }
    if (g_errors.rows.empty()) {
      bad_move_without_axis_faults();
      return;
    }
    show_axes_move_error(static_cast<int>(g_errors.rows.size()), worst, limits, speed);
    return;
  }
  // The separate windows use the engine's factor for the whole move, where the single table uses
  // the largest factor among the faulted axes.
  const float whole = whole_move_factor();
  bool any = false;
  for (int a = 0; a < axes; ++a) {
    const AxisFaults f = read_axis_faults(a);
    if (!f.any()) continue;
    any = true;
    hhb_text(f.travel() ? " Limits exceeded " : " Move too fast ");
    axis_move_error_box(a, f.travel(), axis_fault_text(f, whole));
  }
  if (!any) bad_move_without_axis_faults();
}

// The lines come from g_errors.rows, while count only sets the height, so the two must agree. The
// rows have to be filled before the call.
void show_axes_move_error(int count, float worst, bool limits, bool speed) {
  close_window(g_errors.move_error);
  const int u = row_unit();
  const int cw = 5 * u;
  const int width = 8 * cw;
  const int lines = count + (speed ? 2 : 0);
  // The 6 spare units hold two heading rows, the gap, the buttons and a margin. Three axes with a
  // speed fault make 11 units, with the buttons from 8 to 9.
  const int height = (lines + 6) * u;
  auto made = std::make_unique<RunErrorWindow>();
  RunErrorWindow* w = made.get();
  const auto& s = storage::main_settings();
  // A screen size from the settings wins; the measured one stands in when that is not positive.
  const int sw = s.ScreenWidth > 0 ? s.ScreenWidth : widgets::window_metrics().screen_width;
  const int sh = s.ScreenHeight > 0 ? s.ScreenHeight : widgets::window_metrics().screen_height;
  if (widgets::CDialogWindow::Open(std::move(made), "Axes Move Error", (sw - width) / 2, (sh - height) / 2, width,
                                   height, &g_errors.move_error, 0, nullptr) == nullptr) {
    log_error("Axes Move Error window could not be made\n");
    return;
  }
  // Each cell stops 2 pixels short on the right and 1 at the bottom, which leaves thin lines
  // between the coloured labels.
  auto cell = [&](int col, int row) { return ui::Rect{col * cw, row * u, (col + 1) * cw - 2, (row + 1) * u - 1}; };
  w->add_label(ui::Rect{cw, 0, 3 * cw, u}, "Position");
  w->add_label(ui::Rect{3 * cw, 0, 5 * cw, u}, "Velocity");
  w->add_label(ui::Rect{5 * cw, 0, 7 * cw, u}, "Acceleration");
  static constexpr std::array<const char*, 8> kHeads{"Axis", "Over at", "Under at", "Over at", "Under at", "Over at",
                                                     "Under at", "Factor"};
  static constexpr std::array<const char*, kFaultKinds> kTips{
      "Frame count at which it is MOST over position",     "Frame count at which it is MOST under position",
      "Frame count at which it is MOST over velocity",     "Frame count at which it is MOST over -velocity",
      "Frame count at which it is MOST over acceleration", "Frame count at which it is MOST over -acceleration"};
  for (int c = 0; c < 8; ++c) w->add_label(cell(c, 1), kHeads[static_cast<std::size_t>(c)]);
  const int cam = camera_axis();
  int row = 2;
  for (const AxisFaults& f : g_errors.rows) {
    // Only the shown number and the colour are capped; the advice below uses the uncapped worst
    // factor.
    const float factor = std::min(f.factor, kFactorMax);
    std::string name = axis_name(f.axis);
    if (f.axis == cam) name += "\nCheck the camera\n";
    w->add_label(cell(0, row), name, factor_colour(factor))
        .set_tool_tip("Axis name, Green -> Red colour indicates seriousness");
    for (int k = 0; k < kFaultKinds; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      const std::string text = f.fault[kk] ? fmt_int("%d", f.frame[kk]) : std::string();
      // Only travel faults get a red cell, as they are the ones that rescaling cannot cure.
      const bool red = f.fault[kk] && (k == kFaultMaxTravel || k == kFaultMinTravel);
      w->add_label(cell(k + 1, row), text, red ? kRed : kNoColour).set_tool_tip(kTips[kk]);
    }
    w->add_label(cell(7, row), f.speed() ? fmt("%3.2f", static_cast<double>(factor)) : std::string())
        .set_tool_tip("Axis is over speed or over vel by this factor");
    ++row;
  }
  if (speed) {
    const auto& job = jobs::job_state().job;
    const float len = job.f32(jobf::kMoveLength);
    std::string line = fmt_int(" Fastest move would be %#5d frames   ", static_cast<int>(std::trunc(len * worst + 1.0f)));
    line += fmt(" -  Or reduce camera speed to %3.2f fps ", static_cast<double>(job.f32(jobf::kMoveSpeed) / worst));
    w->add_label(ui::Rect{0, row * u, width, (row + 2) * u}, line);
    row += 2;
  }
  // A travel fault on any axis disables Run It and Step it, unless the Developer setting is on.
  const bool run_allowed = !limits || s.Developer;
  // Slowing the camera helps only against a speed fault, so without one the button stays disabled,
  // as does Rescale.
  const bool slower_allowed = speed && job_flags()[6] == 0;
  const int top = (row + 1) * u;
  // Fifths of the width, less half a unit on each side: at 40 units, button 1 runs from 8.5 to
  // 15.5.
  auto button_cell = [&](int n) { return ui::Rect{n * width / 5 + u / 2, top, (n + 1) * width / 5 - u / 2, top + u}; };
  w->add_button(button_cell(0), kCmdRescale, "Rescale", "Rescale move to be more frames so it can be run",
                [w] { rescale_and_rerun(w); }, speed);
  w->add_button(button_cell(1), kCmdRunIt, "Run It", "Run the move anyway - Use Cautiously", [w] { run_it(w); },
                run_allowed);
  w->add_button(button_cell(2), kCmdStepIt, "Step it", "Step through the move", [w] { step_it(w); }, run_allowed);
  w->add_button(button_cell(3), kCmdSlower, "Slower", "Slow the camera speed down so move can be run",
                [w] { slow_camera_and_rerun(w); }, slower_allowed);
  w->add_button(button_cell(4), kCmdExit, "Exit", "Cancel the Dialog", [w] { w->destroy(); });
  finish(w);
}

namespace {

// Steps 3 to 5 of a rerun: prepare again with the kind that failed, move the
// VTR's out point, then ask about tripped axes and run.
void rerun(const char* failure_log) {
  const RunKind kind = g_errors.run_it_kind;
  // If preparing fails, the rerun ends here with a log line: no VTR point is moved and nothing is
  // run.
  if (prepjob(kind) != 0) {
    log_error("%s", failure_log);
    return;
  }
  const auto& s = storage::main_settings();
  if (s.VTRs != 0 && prep_state().vtr_mode != 0) {
    const int in = run_command_state().vtr_in;
    // The run length is read after prepjob, so a length changed by the rescale or the slower
    // camera is the one used. An in point of 1000 and a length of 250.6 give 1250.
    const int out = static_cast<int>(std::trunc(static_cast<float>(in) + job_f(jobf::kRunLength)));
    seam::run(g_errors.hooks.vtr_set_point, "RunErrorHooks::vtr_set_point", 0, out);
    g_errors.vtr_in_point = in;
    g_errors.vtr_out_point = out;
  }
  seam::run(g_errors.hooks.ask_tripped_axes, "RunErrorHooks::ask_tripped_axes", kind);
}

}  // namespace

void rescale_and_rerun(widgets::CDialogWindow* window) {
  log_level(4, "Re scale the move\n");
  const float f = whole_move_factor();
  const float len = job_f(jobf::kMoveLength);
  if (f > 0.0f && len > 0.0f) {
    // The same rounding as in the advice. A length of 200 at factor 1.5 becomes 301, so the hook
    // gets the ratio 1.505, not 1.5.
    const float new_len = std::trunc(f * len + 1.0f);
    if (seam::ask(g_errors.hooks.scale_move, "RunErrorHooks::scale_move", false, new_len / len) != 0) {
      log_error("Rescaling the move to %d frames failed\n", static_cast<int>(new_len));
    }
  }
  hhb_text(" ");
  // The button's action runs from a copy, so it outlives the window, but the pointer must not be
  // used after this.
  if (window != nullptr) window->destroy();
  rerun("PrepJob errored in rescale end, though it shouldn't have as it didn't before\n");
}

void slow_camera_and_rerun(widgets::CDialogWindow* window) {
  log_level(4, "Slow down the camera to be ale to run the move\n");
  const float f = whole_move_factor();
  auto& job = jobs::job_state().job;
  if (f > 0.0f) {
    float speed = job.f32(jobf::kMoveSpeed) / f;
    // Above 2 the speed is cut to a whole number, which errs on the slow side: 24 over 1.7 gives
    // 14.1 and becomes 14. At 2 or below the fraction is kept, so 3 over 2 stays 1.5.
    if (speed > 2.0f) speed = std::trunc(speed);
    // Both speeds in the job are set to the same value before the hook refreshes the fields that
    // show them.
    job.set_f32(jobf::kMoveSpeed, speed);
    job.set_f32(jobf::kCameraSpeed, speed);
    seam::run(g_errors.hooks.refresh_speed_fields, "RunErrorHooks::refresh_speed_fields");
  }
  hhb_text(" ");
  // The new speed applies to the whole move, so the other axes' move error windows are out of
  // date. The calling window is skipped, since closing it here would leave the destroy below with
  // a dead pointer.
  for (auto& set : g_errors.axis_windows) {
    if (set[kAxisMoveError] != window) close_window(set[kAxisMoveError]);
  }
  if (window != nullptr) window->destroy();
  rerun("PrepJob errored, though it shouldn't have as it didn't before\n");
}

// Asks the engine whether the preroll and postroll of each axis pass its travel limits, and
// returns 1 if any does. In both statuses 0x100 means over the maximum and 0x200 under the
// minimum; they are tested apart, so one window can list several lines.
int roll_limits_check() {
  int any = 0;
  const int axes = system_axes();
  for (int a = 0; a < axes; ++a) {
    const Axisdata* rec = engine::engine_host().axis_record(a);
    // The limits serve only the text, as the engine does the test; an axis without a record shows
    // 0.
    const double max_limit = rec != nullptr ? rec->max_limit : 0.0;
    const double min_limit = rec != nullptr ? rec->min_limit : 0.0;
    std::string text = " Modify move or slow it down as ";
    bool found = false;
    float pos = 0;
    const EngineStatus pre = tio_limit_fault_a(0, &a, &pos);
    if ((pre & 0x100) != 0) {
      text += fmt("\n -  Preroll to %4.3f exceeds Max limit of travel ", static_cast<double>(pos)) +
              fmt("%4.3f ", max_limit);
      found = true;
    }
    if ((pre & 0x200) != 0) {
      text += fmt("\n -  Preroll to %4.3f exceeds Min limit of travel ", static_cast<double>(pos)) +
              fmt("%4.3f", min_limit);
      found = true;
    }
    const EngineStatus post = tio_limit_fault_b(0, &a, &pos);
    if ((post & 0x100) != 0) {
      text += fmt("\n -  Postroll to %4.3f exceeds Max limit of travel ", static_cast<double>(pos)) +
              fmt("%4.3f ", max_limit);
      found = true;
    }
    if ((post & 0x200) != 0) {
      text += fmt("\n -  Postroll to  %4.3f exceeds Min limit of travel ", static_cast<double>(pos)) +
              fmt("%4.3f ", min_limit);
      found = true;
    }
    if (found) {
      hhb_text(" Dangerous Preroll ");
      axis_roll_error_box(a, text);
      any = 1;
    }
  }
  return any;
}

void run_roll_limit_check(RunKind kind) {
  // The report appears only when no roll fault was found; otherwise the axis windows stand in its
  // place.
  if (roll_limits_check() == 0 && kind == kCheckMove) show_check_move_report();
}

void show_goto_limits_dialog() {
  const int axes = soft_axes();
  std::array<std::int32_t, 32> table{};
  // The table holds 32 entries, so axes beyond that are not looked at.
  const int n = std::min(axes, static_cast<int>(table.size()));
  const bool read = link::ctl_get_axis_table(0, table.data(), static_cast<std::size_t>(n)) == 0;
  struct Row {
    int axis;
    float target, max, min;
  };
  std::vector<Row> rows;
  for (int a = 0; read && a < n; ++a) {
    // The table carries the bits of floats in whole-number words, so they are reinterpreted, not
    // converted: 0x3F800000 reads as 1.0.
    const float target = std::bit_cast<float>(table[static_cast<std::size_t>(a)]);
    const Axisdata* rec = engine::engine_host().axis_record(a);
    if (rec == nullptr || is_blank_value(target)) continue;
    // A blank limit counts as no limit, and a target exactly on a limit passes.
    const bool over = !is_blank_value(rec->max_limit) && rec->max_limit < target;
    const bool under = !is_blank_value(rec->min_limit) && rec->min_limit > target;
    if (!over && !under) continue;
    log_info("Axis %s over goto to %4.3f\n", axis_name(a).c_str(), static_cast<double>(target));
    rows.push_back({a, target, rec->max_limit, rec->min_limit});
  }
  close_window(g_errors.goto_error);
  const int u = row_unit();
  static constexpr std::array<const char*, 4> kHeads{"Axis", "Going to", "Maximum Pos", "Minimum Pos"};
  // Five rows a column, wider where the dialog font's headings need it.
  int cw = 5 * u;
  // Of the 6 extra pixels the cell gap takes 2, which leaves 4 spare so that a heading does not
  // wrap.
  for (const char* head : kHeads) cw = std::max(cw, ui::measure_text(widgets::window_metrics().dialog_font, head).width + 6);
  const int width = 4 * cw;
  // With two listed axes the window is 8 units high: headings at 0, axes at 1 and 2, the time at 4
  // and the buttons at 6.
  const int height = (static_cast<int>(rows.size()) + 6) * u;
  auto made = std::make_unique<RunErrorWindow>();
  RunErrorWindow* w = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Axes Goto Error", width, height, &g_errors.goto_error, 0,
                                           nullptr) == nullptr) {
    log_error("Axes Goto Error window could not be made\n");
    return;
  }
  auto cell = [&](int col, int row) { return ui::Rect{col * cw, row * u, (col + 1) * cw - 2, (row + 1) * u - 1}; };
  for (int c = 0; c < 4; ++c) w->add_label(cell(c, 0), kHeads[static_cast<std::size_t>(c)]);
  int row = 1;
  for (const Row& r : rows) {
    w->add_label(cell(0, row), axis_name(r.axis));
    w->add_label(cell(1, row), fmt("%7.3f", static_cast<double>(r.target)), kWhite);
    w->add_label(cell(2, row), fmt("%7.3f", static_cast<double>(r.max)));
    w->add_label(cell(3, row), fmt("%7.3f", static_cast<double>(r.min)));
    ++row;
  }
  float seconds = 0;
  (void)link::tio_get_goto_time(3, &seconds);
  w->add_label(ui::Rect{0, (row + 1) * u, width, (row + 2) * u}, fmt("Goto would take %4.1f seconds", static_cast<double>(seconds)));
  const int top = (row + 3) * u;
  auto button_cell = [&](int k) { return ui::Rect{k * width / 3 + u / 2, top, (k + 1) * width / 3 - u / 2, top + u}; };
  // In these actions destroy comes last, because w is gone after it. The engine's status is
  // ignored, so the window closes whether or not the call worked.
  w->add_button(button_cell(0), kCmdRescale, "Execute", "", [w] {
    (void)link::ctl_goto_start_unchecked();
    w->destroy();
  });
  w->add_button(button_cell(1), kCmdRunIt, "Browse it", "Browse To listed positions", [w] {
    (void)link::ctl_browse_goto();
    w->destroy();
  });
  w->add_button(button_cell(2), kCmdExit, "Exit", "Cancel the Dialog", [w] {
    // Exit here also stops the engine, unlike in the other windows. An installed hook takes the
    // place of the direct stop call.
    if (g_errors.hooks.tio_stop) {
      g_errors.hooks.tio_stop();
    } else {
      (void)link::ctl_stop();
    }
    w->destroy();
  });
  finish(w);
}

}  // namespace tavix::runcontrol
