/*
 * Builds the time-lapse panel, a window holding three tab pages of bound controls, and keeps it in
 * step with the job and the time-lapse state. build_timelapse_control makes the panel on the first
 * call and lays the same controls out again on later ones, going through one builder per page.
 * Controls live in a map under string keys and point straight at model values or at copies in the
 * single Panel; change handlers write the copies back and trigger recalculation.
 * tl_control_refresh carries values the other way, from model to screen. Actions that belong to
 * the surrounding editor go out through the hooks in g_svc. The public calls that touch the panel
 * check that it exists, while the internal helpers assume it does.
 */
#include "operator/tools/timelapse_window/tl_control.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <memory>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/link/run_display.h"
#include "operator/link/run_job.h"
#include "operator/shell/child_windows.h"
#include "operator/tools/timelapse/timelapse.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/radio_box.h"
#include "operator/widgets/scale_slider.h"
#include "operator/widgets/tab_ctrl.h"
#include "operator/widgets/timecode_but.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/controls.h"
#include "platform/ui/painter.h"

namespace tavix::tools {

namespace {

// Also the size of the page array in Panel. build_timelapse_control hands pages 0, 1 and 2 to the
// three builders by position, so the order of the titles below matters.
constexpr int kPages = 3;
constexpr std::array<const char*, kPages> kPageTitles = {"Setup", "Timing", "Run"};
// Timecode fields show hours and minutes.
constexpr int kViewHoursMinutes = 4;

// Shown while frames are calculated. The text below is the longer one, and build_timing reserves
// room by it, so a longer wording here would need that measurement changed too.
constexpr const char* kCouplingCalculated = "Changing the Time Lapse or Duration will alter the Move Frames";
constexpr const char* kCouplingFrames =
    "Changing the Move Frames or the Time Lapse will alter the Duration. Changing the Duration will alter the Time "
    "Lapse";

// Kept outside the Panel, so the hooks survive the panel being destroyed and built again. Handlers
// read them at the moment of the click, so a hook replaced later takes effect on a panel already
// open.
TlControlServices g_svc;

// The panel window: it takes the right click for the editor's menu.
class PanelWindow : public shell::CTavixWnd {
 protected:
  void on_mouse(const ui::MouseEvent& e) override {
    // Acts on the release, not the press, and hands the menu hook this window and the click
    // position. Other mouse events end here without reaching the base class.
    if (e.button == ui::MouseButton::Right && e.action == ui::MouseAction::Release) {
      seam::run(g_svc.context_menu, "TlControlServices::context_menu", this, e.pos);
    }
  }
};

// The frame slider: a frame let go of (or stepped to) is gone to; the
// positions it passes while dragged are not.
void on_frame_slider(widgets::CScaleSlider* slider, float position, int code) {
  if (code == widgets::kSliderCodeDragging) return;
  // The slider works in scaled positions, so the scale is divided out first: at a scale of 10,
  // position 250 is passed on as 25.
  seam::run(g_svc.slider_moved, "TlControlServices::slider_moved", position / slider->scale());
}

// Controls hold pointers to the numbers and descriptors in here, so a Panel must stay at one
// address while its windows exist. It is therefore held by pointer and not copied or moved.
struct Panel {
  // Members are destroyed in reverse order, so the controls go before the pages, and the pages and
  // tabs before this window that contains them.
  PanelWindow window;
  widgets::CTavixTabCtrl tabs;
  std::array<shell::CTavixWnd, kPages> pages;
  // One map serves the three pages, so a key must be unique across the panel. Two buttons
  // captioned "Test Move" exist, stored as "Timing Test Move" and "Run Test Move".
  std::map<std::string, std::unique_ptr<ui::Window>> controls;
  // Map entries keep their address when others are added, which lets a field hold a pointer to its
  // descriptor here.
  std::map<std::string, widgets::NumericDesc> descs;
  widgets::CScaleSlider slider;
  float slider_frame = 0.0f;  // the frame the slider stands at
  // The values the fields show beside the model's own.
  float camera_speed = 25.0f;
  // Seconds between frames, with a blank model value shown as 0.
  float delay = 0.0f;
  float current_frame = 0.0f;
  float countdown = 0.0f;
  // The check boxes bind to int while the model keeps these flags as bool, so these four are
  // mirrors. pull_values fills them, and the change handlers in the page builders write them back.
  int beep = 0;
  int calculate = 0;
  int auto_start = 0;
  int continuous = 1;
  // Registration number from watch_run_display; -1 means nothing is registered, and
  // destroy_timelapse_control then skips the unwatch.
  int watch = -1;
  bool compact = false;
};
// Null means there is no panel. At most one exists at a time.
std::unique_ptr<Panel> g_panel;

// Finds a control by key, creating the object on first use; its window is made later by the
// control's own Create. The cast is unchecked, so a key must be asked for with the same type each
// time. Needs g_panel to be set.
template <class T>
T& control(const std::string& name) {
  auto& slot = g_panel->controls[name];
  if (!slot) slot = std::make_unique<T>();
  return static_cast<T&>(*slot);
}

// Fills the descriptor that field() later looks up under the same name, so it has to run first. A
// further call overwrites these settings in place and keeps the address. The returned reference
// lets callers add flags such as read_only.
widgets::NumericDesc& desc(const std::string& name, const char* label, widgets::BoundNumber value, int decimals,
                           bool has_min, float min, float max) {
  widgets::NumericDesc& d = g_panel->descs[name];
  std::snprintf(d.label, sizeof d.label, "%s", label);
  // Decimals decide the type: "Time Lapse (sec):" with 1 becomes a real number, "Move Frames:"
  // with 0 an integer.
  d.number_type = decimals > 0 ? widgets::kNumReal : widgets::kNumInteger;
  d.digits = 6;
  d.decimals = decimals;
  d.has_minimum = has_min ? 1 : 0;
  d.minimum = min;
  d.has_maximum = 1;
  d.maximum = max;
  d.value = value;
  d.label_fraction = 0.4f;
  // Comes last because the format depends on the type, digits and decimals set above.
  widgets::number_format(d);
  return d;
}

// Copies the model's values into the fields' own.
void pull_values() {
  Panel& p = *g_panel;
  const float speed = link::job_camera_speed();
  // A zero or negative speed from the job is ignored and the last good one stays, which is 25 on a
  // new panel.
  p.camera_speed = speed > 0.0f ? speed : p.camera_speed;
  const float d = link::job_timelapse_secs();
  p.delay = is_blank_value(d) ? 0.0f : d;
  p.current_frame = link::job_current_frame();
  p.calculate = timelapse_state().calculate_frames ? 1 : 0;
  p.auto_start = link::run_job().autostart ? 1 : 0;
  p.beep = link::run_job().beep_on_step ? 1 : 0;
  p.continuous = link::job_continuous_step() ? 1 : 0;
}

// The two fields occupy the same rectangle on the Setup page, so exactly one of them may be
// visible. Choice 1 is exposure; any other value shows speed.
void show_speed_or_exposure() {
  const bool exposure = timelapse_state().speed_exposure_choice == 1;
  control<widgets::CNumericEdit>(" Speed (FPS):").Show(exposure ? 0 : 1);
  control<widgets::CNumericEdit>("Exposure (sec):").Show(exposure ? 1 : 0);
}

// Move Frames is locked while it is a calculated result, and the start time while auto start is
// off. Both tests read the check boxes' mirrors, so these must be current before the call.
void enable_fields() {
  Panel& p = *g_panel;
  control<widgets::CNumericEdit>("Move Frames:").enable(p.calculate == 0);
  control<widgets::CTimecodeBut>("Start Time (HH:MM):").enable(p.auto_start != 0);
}

// The key, not the caption, identifies the button in the map. On a move the tip, handler and
// show() are skipped; showing here would bring back a run button that tl_control_show_run_buttons
// had hidden.
widgets::CPushButton& button(ui::Window& page, const std::string& caption, const std::string& key,
                             const ui::Rect& r, const char* tip, widgets::ButtonCallback cb, bool move_only) {
  auto& b = control<widgets::CPushButton>(key);
  b.Create(caption, r, &page, 0, move_only);
  if (!move_only) {
    b.set_tool_tip(tip);
    b.SetOnClick(cb);
    b.show();
  }
  return b;
}

// Expects desc() to have filled the entry of this name already; otherwise the lookup makes a
// default descriptor with no label or value. As with buttons, a move leaves visibility alone, so
// the hidden one of speed and exposure stays hidden.
widgets::CNumericEdit& field(ui::Window& page, const std::string& name, const ui::Rect& r, const char* tip,
                             bool move_only) {
  auto& f = control<widgets::CNumericEdit>(name);
  f.Create(r, &page, 0, &g_panel->descs[name], move_only);
  if (!move_only) {
    f.set_tool_tip(tip);
    f.show();
  }
  return f;
}

// The label doubles as the map key, so its trailing spaces, as in "Auto Start:  ", belong to the
// key. value must outlive the control, hence the ints in Panel.
widgets::CCheckBox& check(ui::Window& page, const char* label, const ui::Rect& r, int* value, const char* tip,
                          bool move_only) {
  auto& c = control<widgets::CCheckBox>(label);
  c.Create(label, r, &page, value, 0, move_only);
  if (!move_only) {
    c.set_tool_tip(tip);
    c.show();
  }
  return c;
}

widgets::CTimecodeBut& timecode(ui::Window& page, const std::string& name, const ui::Rect& r, int* frames,
                                const char* tip, bool move_only) {
  auto& t = control<widgets::CTimecodeBut>(name);
  // Timecode fields need no desc() call: the descriptor is made here with just a label and its
  // share of the width, and the value is bound through frames instead.
  widgets::NumericDesc& d = g_panel->descs[name];
  std::snprintf(d.label, sizeof d.label, "%s", name.c_str());
  d.label_fraction = 0.4f;
  // A second Create moves the label and the field together.
  t.Create(r, &page, &d, frames);
  if (move_only) return t;
  t.SetViewFormat(kViewHoursMinutes);
  t.set_tool_tip(tip);
  t.Show(true);
  return t;
}

// Creates the label, or merely moves it if it already exists. The wording is left untouched on a
// move, which keeps the coupling text that show_coupling_text last chose.
ui::Label& text(ui::Window& page, const std::string& key, const char* words, const ui::Rect& r, bool move_only,
                unsigned align) {
  auto& l = control<ui::Label>(key);
  if (move_only && l.created()) {
    l.move(r);
    return l;
  }
  l.create(&page, r, 0);
  l.set_text(words);
  l.set_alignment(align);
  l.show();
  return l;
}

// An explanatory text across a page `w` wide from `y` down: as many rows as
// it takes wrapped in the font the label shows it in (one to three); `y`
// goes on under it. Hidden when the panel is compact.
int explanation_rows(ui::Window& page, const std::string& key, const char* words, int w, bool mv) {
  const int R = widgets::window_metrics().row_height;
  // The rectangle is provisional: the label has to exist before it can measure text in its own
  // font, and explanation() moves it into place afterwards.
  ui::Label& l = text(page, key, words, ui::Rect{4, 0, w - 4, 2 * R}, mv, ui::kAlignCentre);
  // The 8 matches the margins of 4 on either side of the label.
  const int height = l.text_extent(words, std::max(1, w - 8)).height;
  // Rounds up to whole rows: with rows of 20, a height of 40 gives 2 and 45 gives 3. Longer texts
  // are held to 3 rows, and a row height of 0 cannot cause a division by zero.
  return std::clamp((height + R - 1) / std::max(1, R), 1, 3);
}

void explanation(ui::Window& page, const std::string& key, const char* words, int w, int& y, bool mv) {
  const int R = widgets::window_metrics().row_height;
  const int rows = explanation_rows(page, key, words, w, mv);
  ui::Label& l = control<ui::Label>(key);
  l.move(ui::Rect{4, y, w - 4, y + rows * R});
  l.show(!g_panel->compact);
  // The space is taken even when the label is hidden.
  y += rows * R;
}

// Lays out the Setup page from the top down, with y as the running position. On a move the same
// calls run again with new rectangles, and the handlers are set again to the same functions.
void build_setup(ui::Window& page, const TlControlLayout& l, bool mv) {
  TimelapseState& t = timelapse_state();
  Panel& p = *g_panel;
  const int w = l.page.width();
  const int R = widgets::window_metrics().row_height;
  int y = 4;
  // The leading space is part of the key, and a lookup without it would create a second, unbuilt
  // control.
  desc(" Speed (FPS):", " Speed (FPS):", &p.camera_speed, 3, false, 0.0f, 999999.0f);
  desc("Exposure (sec):", "Exposure (sec):", &t.exposure, 3, false, 0.0f, 999999.0f);
  const ui::Rect fr{4, y, 4 + 2 * l.field, y + R};
  field(page, " Speed (FPS):", fr, "Camera Speed", mv).SetOnChange([](float v) { on_speed_changed(v); });
  field(page, "Exposure (sec):", fr, "Exposure Time assuming 360 shutter", mv).SetOnChange([](float v) {
    on_exposure_changed(v);
  });
  static const char* const kNames[] = {"Speed", "Exposure"};
  static const int kValues[] = {0, 1};
  auto& choice = control<widgets::CRadioBox>("Speed/Exposure");
  choice.Create("", 2, kNames, kValues, &t.speed_exposure_choice,
                ui::Rect{8 + 2 * l.field, y, 8 + 2 * l.field + 2 * l.button, y + R}, &page, 2, mv);
  if (!mv) {
    choice.set_tool_tip("Toggle between Camera Speed and Exposure");
    choice.button(0).set_tool_tip("Set Camera Speed as Frames Per Second");
    choice.button(1).set_tool_tip("Set Camera Speed as Seconds Per Frame");
    // The handler ignores its argument and reads the choice back from the state the radio box is
    // bound to.
    choice.SetOnSelect([](int) { show_speed_or_exposure(); });
    choice.Show(true);
  }
  y += l.row;
  // These two buttons as wide as "Camera Setup" needs in a large font.
  const int bw = std::max(l.button, ui::measure_text(widgets::window_metrics().dialog_font, "Camera Setup").width + 14);
  button(page, "Set Default", "Set Default", ui::Rect{4, y, 4 + bw, y + R},
         "Set External Camera settings to Timelapse default values",
         [](ui::Window*, int) { seam::run(g_svc.set_default_camera, "TlControlServices::set_default_camera"); }, mv);
  button(page, "Camera Setup", "Camera Setup", ui::Rect{8 + bw, y, 8 + 2 * bw, y + R},
         "Full Camera Setup",
         [](ui::Window*, int) { seam::run(g_svc.open_camera_setup, "TlControlServices::open_camera_setup"); }, mv);
  check(page, "Beep Step", ui::Rect{12 + 2 * bw, y, 12 + 2 * bw + l.field, y + R}, &p.beep,
        "Beep when each Timelapse step starts", mv)
      .SetOnChange([](int v) { link::run_job().beep_on_step = v != 0; });
  y += l.row;
  explanation(page, "setup text 1",
              "The Default Camera Setup will work for single stepping, and uses a Continuous High pulse to trigger "
              "the camera. \"Set Default\" will set this up",
              w, y, mv);
  explanation(page, "setup text 2",
              "Moving Step (Go Motion) requires a more complex setup. Pulse Phase must be set and camera trigger "
              "must be \"Per Frame\"",
              w, y, mv);
  // field() has just shown both overlapping fields, so one must be hidden again on the first
  // build.
  if (!mv) show_speed_or_exposure();
}

void build_timing(ui::Window& page, const TlControlLayout& l, bool mv) {
  TimelapseState& t = timelapse_state();
  Panel& p = *g_panel;
  const int w = l.page.width();
  const int R = widgets::window_metrics().row_height;
  int y = 4;
  // Left edge of the second column: the first cell starts at 4 and is 2 * l.field wide, which
  // leaves a gap of 8.
  const int col2 = 12 + 2 * l.field;
  desc("Move Frames:", "Move Frames:", &t.move_frames, 0, true, 1.0f, 999999.0f).active_at_run_time = 1;
  desc("Time Lapse (sec):", "Time Lapse (sec):", &p.delay, 1, true, 1.0f, 9999.0f).active_at_run_time = 1;
  field(page, "Move Frames:", ui::Rect{4, y, 4 + 2 * l.field, y + R}, "Number of frames to be exposed for the move", mv)
      .SetOnChange([](float v) { on_move_frames_changed(v); });
  field(page, "Time Lapse (sec):", ui::Rect{col2, y, col2 + 2 * l.field, y + R}, "Delay in seconds between frames", mv)
      .SetOnChange([](float v) { on_timelapse_changed(v); });
  y += l.row;
  check(page, "Calculate Frames:  ", ui::Rect{4, y, 4 + 2 * l.field, y + R}, &p.calculate,
        "Calculate frames from timelapse and duration values", mv)
      .SetOnChange([](int v) {
        // The state is set first because the coupling text and the recalculation read it, while
        // enable_fields goes by the check box's own mirror.
        timelapse_state().calculate_frames = v != 0;
        enable_fields();
        show_coupling_text();
        timelapse_recalc();
      });
  timecode(page, "Start Time (HH:MM):", ui::Rect{col2, y, col2 + 2 * l.field, y + R}, &link::run_job().autostart_time,
           "Start time in Hours and Minutes (24 Hour Clock). Check the box to adjust time to trigger move", mv)
      .SetOnChange([](int f) { on_start_time_changed(f); });
  if (!mv) {
    control<widgets::CTimecodeBut>("Start Time (HH:MM):")
        .SetStoreAction([](ui::Window*, int) { set_start_time_to_now(); }, 0, "Set start time to now");
  }
  y += l.row;
  timecode(page, "Duration (HH:MM):", ui::Rect{4, y, 4 + 2 * l.field, y + R}, &t.duration,
           "Duration of the move in Hours and Minutes. Changing it affects timelapse seconds.", mv)
      .SetOnChange([](int f) { on_duration_changed(f); });
  timecode(page, "End Time (HH:MM):", ui::Rect{col2, y, col2 + 2 * l.field, y + R}, &t.end_time,
           "End time in Hours and Minutes (24 Hour Clock)", mv)
      .SetOnChange([](int f) { on_end_time_changed(f); });
  y += l.row;
  check(page, "Auto Start:  ", ui::Rect{4, y, 4 + 2 * l.field, y + R}, &p.auto_start,
        "Automatically start the Timelapse at the entered Start Time", mv)
      .SetOnChange([](int v) {
        link::run_job().autostart = v != 0;
        enable_fields();
        timelapse_recalc();
      });
  button(page, "Test Move", "Timing Test Move", ui::Rect{col2, y, col2 + l.button, y + R}, "Test the move feasibility",
         [](ui::Window*, int) { timelapse_test_move(); }, mv);
  // The two texts at the foot of the page, never over the fields above.
  const int fields_end = y + R + 2;
  const char* timing =
      "The Duration is the number of frames (Move Frames) times the delay for each frame (Time Lapse). The "
      "Duration is shown in Hours and Minutes";
  // The coupling text's room fits the longer of its two texts.
  const int texts = (explanation_rows(page, "timing text", timing, w, mv) +
                     explanation_rows(page, "coupling text", kCouplingFrames, w, mv)) * R;
  // Texts sit at the foot unless that would cover the fields. On a page 165 high with 100 of text
  // the foot position is 63; if the fields end at 122, the texts start at 122 instead.
  y = std::max(fields_end, page.rect().height() - 2 - texts);
  explanation(page, "timing text", timing, w, y, mv);
  explanation(page, "coupling text", kCouplingFrames, w, y, mv);
  // explanation() put the longer wording in the label to size it, so the wording that fits the
  // current mode is set now. The order matters.
  show_coupling_text();
  if (!mv) enable_fields();
}

// Lays out the Run page. The read-only fields show Panel copies, which the display watch and
// tl_control_update_slider keep current.
void build_run(ui::Window& page, const TlControlLayout& l, bool mv) {
  TimelapseState& t = timelapse_state();
  Panel& p = *g_panel;
  const int w = l.page.width();
  const int R = widgets::window_metrics().row_height;
  int y = 4;
  const int col2 = 12 + 2 * l.field;
  desc("Run from:", "Run from:", &t.run_from, 0, false, 0.0f, 999999.0f);
  desc("Current Frame:", "Current Frame:", &p.current_frame, 0, false, 0.0f, 999999.0f).read_only = 1;
  desc("Count Down (sec):", "Count Down (sec):", &p.countdown, 0, false, 0.0f, 999999.0f).read_only = 1;
  auto& from = field(page, "Run from:", ui::Rect{4, y, 4 + 2 * l.field, y + R},
                     "Start Frame for the Timelapse or Interleave", mv);
  from.SetOnChange([](float) { timelapse_recalc(); });
  if (!mv) {
    // Stores the job's current frame as the start, then refreshes so the field shows the new
    // value.
    from.SetStoreAction([](widgets::CNumericEdit*, int) {
      timelapse_state().run_from = link::job_current_frame();
      tl_control_refresh();
    }, 0, "Set start to current frame");
  }
  auto& current = field(page, "Current Frame:", ui::Rect{col2, y, col2 + 2 * l.field, y + R},
                        "Current Frame - not editable", mv);
  current.SetReadOnly(true);
  y += l.row;
  field(page, "Count Down (sec):", ui::Rect{4, y, 4 + 2 * l.field, y + R},
        "Count down in seconds to next frame - not editable", mv)
      .SetReadOnly(true);
  check(page, "Continuous Step", ui::Rect{col2, y, col2 + 2 * l.field, y + R}, &p.continuous,
        "Continuous Step - required for Timelapse", mv)
      .SetOnChange([](int v) { link::set_job_continuous_step(v != 0); });
  y += l.row;
  // Three buttons share this cell, and one is visible at a time. The page starts with Run Move;
  // tl_control_show_run_buttons swaps them afterwards.
  const ui::Rect run_cell{4, y, 4 + l.button, y + R};
  button(page, "Run Move", "Run Move", run_cell, "Run the timelapse move",
         [](ui::Window*, int) { timelapse_run_move(); }, mv);
  button(page, "Goto", "Goto", run_cell, "Go to the start",
         [](ui::Window*, int) { seam::run(g_svc.run_goto, "TlControlServices::run_goto"); }, mv);
  button(page, "Take a Step", "Take a Step", run_cell, "Start running the timelapse move",
         [](ui::Window*, int) { timelapse_take_step(); }, mv);
  if (!mv) {
    control<widgets::CPushButton>("Goto").hide();
    control<widgets::CPushButton>("Take a Step").hide();
  }
  button(page, "Stop", "Stop", ui::Rect{8 + l.button, y, 8 + 2 * l.button, y + R}, "Stop time lapsing",
         [](ui::Window*, int) { timelapse_stop(); }, mv);
  button(page, "Test Move", "Run Test Move", ui::Rect{12 + 2 * l.button, y, 12 + 3 * l.button, y + R},
         "Test the move feasibility", [](ui::Window*, int) { timelapse_test_move(); }, mv);
  y += l.row;
  // The frame slider with its texts; compact: moved out of sight. The
  // slider's strip (its readout and key-frame marks) is its label row, with
  // "From" and "To" left and right of it.
  const bool c = p.compact;
  const ui::Rect none{};
  // Leaves three row heights at either end for "From" and "To". The inner max keeps the slider at
  // least one row height wide on a narrow page.
  const int x0 = 4 + 3 * R, x1 = std::max(x0 + R, w - 4 - 3 * R);
  // text() shows a label it creates, so the visibility is set again here to hide it when compact.
  text(page, "From", "From", c ? none : ui::Rect{4, y, x0, y + R}, mv, ui::kAlignLeft).show(!c);
  text(page, "To", "To", c ? none : ui::Rect{x1, y, w - 4, y + R}, mv, ui::kAlignRight).show(!c);
  const ui::Rect sr = c ? none : ui::Rect{x0, y, x1, y + 2 * R};
  // Read before Create, because afterwards the first build could not be told from a move. A slider
  // already made keeps the range that tl_control_update_slider gave it.
  const bool made = p.slider.created();
  // Until the frame sliders are first updated: 0 to the default frame increment.
  const int top = made ? p.slider.maximum()
                       : std::max(1, seam::ask(g_svc.default_frame_inc, "TlControlServices::default_frame_inc", 100));
  p.slider.Create("", 0, &p.slider_frame, sr, &page, 0, made ? p.slider.minimum() : 0, top);
  if (!made) {
    p.slider.SetOnMove(on_frame_slider);
    p.slider.set_tool_tip("Shows current frame position and can be used to drag to a frame");
  }
  p.slider.show(!c);
  if (ui::Window* strip = p.slider.strip()) strip->show(!c);
  text(page, "0", "0", c ? none : ui::Rect{x0, y + 2 * R, x0 + 3 * R, y + 3 * R}, mv, ui::kAlignLeft).show(!c);
  text(page, "100", "100", c ? none : ui::Rect{x1 - 3 * R, y + 2 * R, x1, y + 3 * R}, mv, ui::kAlignRight)
      .show(!c);
}

}  // namespace

TlControlServices& tl_control_services() { return g_svc; }
// Puts every hook back to its default state. An open panel is affected at once, since its handlers
// read the hooks when they fire.
void reset_tl_control_services() { g_svc = TlControlServices{}; }

// Computes the shared measures from the panel size and row height R. For 800 by 200 with R 20, not
// compact: the page is 5, 30 to 795, 195; row is (200 - 30 - 40) / 4 = 32; field is 350 / 2 = 175;
// button is 100. Compact drops the two rows kept for texts, so row becomes 42. The lower limits
// stop a small panel from giving inverted rectangles or rows that overlap.
TlControlLayout tl_control_layout(int width, int height, int R, bool compact) {
  TlControlLayout l;
  const int top = R * 3 / 2;
  l.page = ui::Rect{5, top, std::max(5, width - 5), std::max(top, height - 5)};
  l.row = std::max(R, (height - top - (compact ? 0 : 2 * R)) / 4);
  // A field's cell: its label, then the field a quarter of the width wide.
  l.field = std::max(R, width * 7 / 16) / 2;
  l.button = std::max(2 * R, width / 8);
  return l;
}

// Builds the panel, or moves it if its window exists, taking it to a new parent when that has
// changed. Right and bottom are raised to left and top if smaller, so the rectangle is never
// inverted.
void build_timelapse_control(ui::Window& parent, int left, int top, int right, int bottom, bool move_only,
                             bool compact) {
  const ui::Rect rect{left, top, std::max(left, right), std::max(top, bottom)};
  const bool exists = g_panel && g_panel->window.created();
  (void)move_only;  // a panel already made is only moved, whoever asks
  if (exists) {
    Panel& p = *g_panel;
    p.compact = compact;
    if (p.window.parent() != &parent) p.window.reparent(&parent, rect);
    else p.window.move(rect);
  } else {
    g_panel = std::make_unique<Panel>();
    g_panel->compact = compact;
    // Runs before the controls are created, so they come up with the model's values. It needs the
    // Panel allocated above.
    pull_values();
    if (!g_panel->window.Create("TL_Control", &parent, rect, 0)) {
      // A failed window leaves no half-built panel behind: g_panel is null again, and the other
      // calls treat it as absent.
      g_panel.reset();
      return;
    }
    // Opening the panel switches continuous stepping on, since time-lapse needs it. The mirror is
    // set after pull_values, which may have read it as off.
    link::set_job_continuous_step(true);
    g_panel->continuous = 1;
  }
  Panel& p = *g_panel;
  p.compact = compact;
  const int R = widgets::window_metrics().row_height;
  const int w = rect.width(), h = rect.height();
  const TlControlLayout l = tl_control_layout(w, h, R, compact);
  // Decided before the window was made, so it is false throughout the first build even though the
  // window exists by now.
  const bool mv = exists;
  if (!mv) {
    p.tabs.create(&p.window, ui::Rect{0, 0, w, h}, p.window.NextControlId());
    p.tabs.show();
  } else {
    p.tabs.move(ui::Rect{0, 0, w, h});
  }
  // Pages come before their contents, because the builders use them as parents.
  for (int i = 0; i < kPages; ++i) {
    (void)p.tabs.AddPage(kPageTitles[static_cast<std::size_t>(i)], l.page, &p.pages[static_cast<std::size_t>(i)],
                         p.window.NextControlId(), mv);
  }
  build_setup(p.pages[0], l, mv);
  build_timing(p.pages[1], l, mv);
  build_run(p.pages[2], l, mv);
  if (!mv) {
    p.watch = link::watch_run_display([](const link::RunDisplay& d) {
      if (!g_panel) return;
      float left_secs = 0.0f;
      // The countdown arrives as text. atof reads the leading number and gives 0 when there is
      // none; an empty text also counts as 0.
      if (!d.countdown.empty()) left_secs = static_cast<float>(std::atof(d.countdown.c_str()));
      // Redraws the field only on a change, so repeated display updates with the same count cost
      // nothing.
      if (left_secs != g_panel->countdown) {
        g_panel->countdown = left_secs;
        control<widgets::CNumericEdit>("Count Down (sec):").Refresh();
      }
    });
  }
  // An empty rectangle hides the panel without destroying it, and a later call with a real size
  // shows it again.
  p.window.show(rect.width() > 0 && rect.height() > 0);
  p.window.invalidate();
}

ui::Window* tl_control_window() { return g_panel ? &g_panel->window : nullptr; }

// Picks one button for the shared cell; shoot wins over go_to. With both set "Take a Step"
// appears, with neither "Run Move".
void tl_control_show_run_buttons(const link::RunButtons& b) {
  if (!g_panel) return;
  const char* shown = b.shoot ? "Take a Step" : b.go_to ? "Goto" : "Run Move";
  for (const char* name : {"Take a Step", "Goto", "Run Move"}) {
    control<widgets::CPushButton>(name).show(std::string(name) == shown);
  }
  log_level(5, "Time lapse panel shows %s\n", shown);
}

// Presses a button by its map key, so the two test buttons need their longer names. Returns false
// if there is no panel, the key is unknown, or the control is not a created, shown button; "Goto"
// thus fails while "Run Move" has the cell. Using find() avoids adding an entry for an unknown
// key.
bool tl_control_press(const std::string& caption) {
  if (!g_panel) return false;
  auto it = g_panel->controls.find(caption);
  if (it == g_panel->controls.end()) return false;
  auto* b = dynamic_cast<widgets::CPushButton*>(it->second.get());
  if (b == nullptr || !b->is_created() || !b->shown()) return false;
  b->Press();
  return true;
}

ui::Window* tl_control_find(const std::string& caption) {
  if (!g_panel) return nullptr;
  // The slider, its strip and the tabs are Panel members outside the map, so these fixed names are
  // tested first. The pointers returned are good only until the panel is destroyed.
  if (caption == "frame slider") return &g_panel->slider;
  if (caption == "frame slider strip") return g_panel->slider.strip();
  if (caption == "tabs") return &g_panel->tabs;
  auto it = g_panel->controls.find(caption);
  return it == g_panel->controls.end() ? nullptr : it->second.get();
}

void tl_control_refresh() {
  if (!g_panel) return;
  // Must precede the loop, as the fields redraw from the copies it updates.
  pull_values();
  for (auto& [name, w] : g_panel->controls) {
    if (auto* e = dynamic_cast<widgets::CNumericEdit*>(w.get())) e->Refresh();
    if (auto* r = dynamic_cast<widgets::CRadioBox*>(w.get())) r->Refresh();
    w->invalidate();
  }
  enable_fields();
  show_coupling_text();
  tl_control_update_slider();
}

void tl_control_update_slider() {
  if (!g_panel || !g_panel->slider.created()) return;
  Panel& p = *g_panel;
  // During a drag the range and position are left alone, so the job's frame does not pull the
  // slider out of the user's hand.
  if (!p.slider.dragging()) {
    const float start = link::job_move_start(), end = link::job_move_end();
    // An empty, reversed, non-finite or huge move keeps the previous range. A valid one is widened
    // to whole frames: 0.4 to 99.2 becomes 0 to 100.
    if (std::isfinite(start) && std::isfinite(end) && end > start && end - start < 1e7f) {
      p.slider.SetRange(static_cast<int>(std::floor(start)), static_cast<int>(std::ceil(end)), 1, 1.0f);
    }
    const float frame = link::job_current_frame();
    if (std::isfinite(frame) && std::fabs(frame) < 1e7f) {
      p.slider_frame = frame;
      p.slider.UpdateReadout(true);
    }
  }
  // The marks as the editor's frame slider shows them.
  p.slider.ShowKeyFrames(seam::ask(g_svc.show_key_frames, "TlControlServices::show_key_frames", false));
  p.slider.ReadKeyFrames();
  p.slider.invalidate();
  if (ui::Window* strip = p.slider.strip()) strip->invalidate();
  const float frame = link::job_current_frame();
  // Refreshes the number field only when the frame has changed since the last look, even in the
  // middle of a drag.
  if (frame != p.current_frame) {
    p.current_frame = frame;
    control<widgets::CNumericEdit>("Current Frame:").Refresh();
  }
}

const char* coupling_text(bool calculate_frames) {
  return calculate_frames ? kCouplingCalculated : kCouplingFrames;
}

void show_coupling_text() {
  if (!g_panel) return;
  auto& l = control<ui::Label>("coupling text");
  // Can be called at any time: without a panel or a created label it changes nothing on screen.
  if (l.created()) l.set_text(coupling_text(timelapse_state().calculate_frames));
}

void destroy_timelapse_control() {
  if (!g_panel) return;
  // The watch ends first so no display update reaches a panel being taken down. The window is then
  // destroyed while the control objects still exist, and they are freed last.
  if (g_panel->watch >= 0) link::unwatch_run_display(g_panel->watch);
  g_panel->window.destroy();
  g_panel.reset();
}

}  // namespace tavix::tools
