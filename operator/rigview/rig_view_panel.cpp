/*
 * Builds the panel around the rig drawing and connects its controls to the rest of the program.
 * build_rig_graphics_window makes or moves the buttons, slider, status line and drawing window,
 * all kept in one panel state. Clicks go out through the rig_view_seams() hooks, while the
 * remaining functions let other code update the slider, status, timer and model. Most of these
 * test first that the control or window exists, because they can be called before the first build
 * or after reset_rig_view_panel.
 */
#include "operator/rigview/rig_view_panel.h"

#include <algorithm>
#include <cmath>

#include "common/log.h"
#include "common/seam.h"
#include "operator/editing/editor_state.h"
#include "operator/link/ctl_compound.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/rigview/draw_rig_window.h"
#include "operator/rigview/rig_view_controls.h"
#include "operator/rigview/rig_view_model.h"
#include "operator/rigview/rig_view_services.h"
#include "operator/rigview/rig_view_settings.h"
#include "operator/rigview/scene_cubes.h"
#include "operator/rigview/view_cameras.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/jog_buttons.h"
#include "operator/widgets/numeric_view.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"

namespace tavix::rigview {

namespace {

RigViewPanelState g_panel;

// Indexed by the mode number in rig_view_mode_name, so the order here has to follow the mode
// values.
constexpr std::array<const char*, 7> kModeNames{"Stopped",          "HHB",           "Run Forwards", "Run Backwards",
                                                "Browse Forwards", "Browse Backwards", "Goto Mode"};
// The index is the view type passed to select_view_type; the count of 5 in view_type_desc has to
// match.
constexpr std::array<const char*, 5> kViewTypeNames{"Perspective", "Camera", "Top", "Front", "Side"};
constexpr ui::Colour kStatusRed = ui::rgb(196, 0, 0);

constexpr const char* kHelpText =
    "RIG MODEL DISPLAY\n"
    "\n"
    "Press and hold the alt key.  Left Button is Orbit, Middle is Dolly, Left and Middle is Zoom\n"
    "Single Arrow buttons run the model through the move, but not the rig\n"
    "'Live' makes the Rig Model move on the Hand Held Box with the rig\n"
    "Double Click left button to reset view to current camera\n"
    "Double Click right button to reset view to origin\n"
    "Zoom Dist is the viewpoint distance from the Interest point shown by the cross 'Null'\n"
    "AVI will create a .avi file of the current view.Over position axes will go red. \n"
    "Model Supported: Tosk (long and short arm), Head, Simple Dolly & Hexapod";

struct Transport {
  const char* label;
  const char* tip;
};
// The position in this table is the column passed to on_transport_click. Moving an entry means
// changing that switch too, and the tests for 1 and 6 in the build that give the browse buttons
// their press callback.
constexpr std::array<Transport, 8> kTransport{{
    {"||<", "Move the model to the start"},
    {"<<", "Browse the move backwards"},
    {"|<", "Move the model to the previous waypoint"},
    {"<", "Run the model backwards"},
    {">", "Run the model through the move"},
    {">|", "Move the model to the next waypoint"},
    {">>", "Browse the move forwards"},
    {">||", "Move the model to the end of the move"},
}};

void goto_waypoint(int which) { seam::run(rig_view_seams().goto_waypoint, "RigViewSeams::goto_waypoint", which); }
void browse(int mode) { seam::run(rig_view_seams().browse, "RigViewSeams::browse", mode); }
void run_rig(int direction) { seam::run(rig_view_seams().run_rig, "RigViewSeams::run_rig", direction); }

// Columns 0, 2, 5 and 7 jump to the start, previous waypoint, next waypoint and end; 3 and 4 run
// backwards and forwards. The browse buttons act while held: on_browse_down starts the browse on
// the press, and the click at release lands in the default branch, which sends mode 0, the stopped
// mode.
void on_transport_click(ui::Window*, int column) {
  switch (column) {
    case 0: goto_waypoint(0); return;
    case 2: goto_waypoint(1); return;
    case 3: run_rig(-1); return;
    case 4: run_rig(1); return;
    case 5: goto_waypoint(2); return;
    case 7: goto_waypoint(3); return;
    default: browse(0); return;  // "<<" and ">>" released
  }
}
void on_browse_down(ui::Window*, int mode) { browse(mode); }

void on_help(ui::Window*, int) { rig_view_help(); }
void on_rebuild(ui::Window*, int) {
  rig_view_rebuild();
  rig_view_redraw();
}
void on_setup(ui::Window*, int) {
  seam::run(rig_view_seams().show_draw_rig_settings, "RigViewSeams::show_draw_rig_settings");
}
void on_objects(ui::Window*, int) { seam::run(rig_view_seams().show_scene_objects, "RigViewSeams::show_scene_objects"); }
void on_models(ui::Window*, int) { seam::run(rig_view_seams().show_model_import, "RigViewSeams::show_model_import"); }
void on_avi(ui::Window*, int) { seam::run(rig_view_seams().start_avi_capture, "RigViewSeams::start_avi_capture"); }
// Docks the window that holds the panel, not the panel itself. The cast gives null when the parent
// is absent or of another class, and then nothing happens.
void on_dock(ui::Window*, int) {
  if (shell::CTavixWnd* p = rig_view_panel(); p != nullptr) {
    if (auto* rig = dynamic_cast<shell::CTavixWnd*>(p->parent())) shell::dock_button_callback(rig);
  }
}
std::int16_t on_view_type(int state, int) {
  seam::run(rig_view_seams().select_view_type, "RigViewSeams::select_view_type", state);
  return 0;
}
void on_slider(widgets::CScaleSlider*, float frame, int code) {
  seam::run(rig_view_seams().slider_moved, "RigViewSeams::slider_moved", frame, code);
}

// The five view cameras as the first build sets them.
void set_home_cameras() {
  std::array<ViewCamera, 5>& cams = view_cameras();
  for (ViewCamera& c : cams) {
    c.centre.Set(0, 1, 0);
    c.fov = 50;
  }
  const int type = rig_view_model().rig_type;
  float distance = 550;
  float azimuth = -2.4434612f;
  if (type == 1) {
    distance = 750;
  } else if (type == 9) {
    // Indexed by field type 1 to 6; entry 0 only fills the gap and is never read. Type 4 gives a
    // distance of 6096, while a type outside the range keeps 550 and the default azimuth.
    constexpr std::array<float, 7> kField{0, 3657.6f, 2438.4f, 2438.4f, 6096.0f, 4267.2f, 2438.4f};
    const int field = multi_head_field_type();
    if (field >= 1 && field <= 6) {
      distance = kField[static_cast<std::size_t>(field)];
      azimuth = -1.5707964f;
    }
  }
  cams[0].SetView(azimuth, -0.43633235f, distance);
  cams[1].SetView(0, 0, 900);
  cams[2].SetView(1.5707964f, -1.5706964f, 600);
  cams[3].SetView(3.1415927f, 0, 600);
  cams[4].SetView(-1.5707964f, 0, 600);
  current_camera() = 0;
}

widgets::ToggleDesc& view_type_desc() {
  // Static because its address is handed to the toggle, so it has to outlive the build. It points
  // at g_panel.view_type, which keeps its address when the panel state is reset.
  static widgets::ToggleDesc d;
  d.value = &g_panel.view_type;
  d.count = 5;
  d.names = kViewTypeNames.data();
  d.active_at_run_time = 1;
  d.callback = on_view_type;
  return d;
}

// The fixed part is filled once, on the first call. The minimum is 1, which leaves 0 free to mean
// that no speed has been set; the build then takes the job's camera speed.
widgets::NumericDesc& play_speed_desc() {
  static widgets::NumericDesc d = [] {
    widgets::NumericDesc n;
    std::snprintf(n.label, sizeof n.label, "%s", "Play @");
    n.digits = 3;
    n.decimals = 2;
    n.has_maximum = 1;
    n.maximum = 9999;
    n.has_minimum = 1;
    n.minimum = 1;
    n.active_at_run_time = 1;
    return n;
  }();
  d.value = &g_panel.rig_view_play_speed;
  return d;
}

// The loop toggle's face: a ring with an arrow head.
ui::Image loop_bitmap(int size) {
  ui::Image img(size, size, ui::button_face_colour());
  ui::Painter p(img);
  // At size 20 the margin is 4: the ring spans 4 to 16 and the arrow tip sits at (16, 10), with
  // barbs to (12, 6) and (18, 6).
  const int m = size / 5;
  p.set_pen(ui::Pen{ui::rgb(0, 0, 0), 2});
  p.ellipse(ui::Rect{m, m, size - m, size - m});
  p.line(ui::Point{size - m, size / 2}, ui::Point{size - m - m, size / 2 - m});
  p.line(ui::Point{size - m, size / 2}, ui::Point{size - m + m / 2, size / 2 - m});
  return img;
}

// Moves an existing button under its old id when move_only is set; otherwise creates it with the
// next free id. A button missing during a move is therefore still created. If creation fails, the
// tip and callback are left out.
void button(widgets::CPushButton& b, const char* label, const ui::Rect& r, shell::CTavixWnd& panel, bool move_only,
            const char* tip, widgets::ButtonCallback click, int value = 0) {
  b.Create(label, r, &panel, move_only && b.created() ? b.id() : panel.NextControlId(), move_only && b.created());
  if (!b.created()) return;
  b.set_tool_tip(tip);
  b.SetOnClickWithArg(click, value);
}

}  // namespace

const char* rig_view_mode_name(int mode) {
  return mode >= 0 && mode < static_cast<int>(kModeNames.size()) ? kModeNames[static_cast<std::size_t>(mode)] : "";
}

int& rig_view_mode() { return widgets::rig_view_mode(); }

// Defined here, where rig_view_controls.h is included, because destroying the owned controls needs
// their complete type.
RigViewPanelState::RigViewPanelState() = default;
RigViewPanelState::~RigViewPanelState() = default;
RigViewPanelState& RigViewPanelState::operator=(RigViewPanelState&&) noexcept = default;
RigViewPanelState& rig_view_panel_state() { return g_panel; }

// Destroys the jog window first, then releases the jog object and the controls, then restores the
// defaults. With the controls gone, the next build ignores move_only and sets everything up again.
void reset_rig_view_panel() {
  if (g_panel.rig_jog_window != nullptr) g_panel.rig_jog_window->destroy();
  g_panel.jog.reset();
  g_panel.controls.reset();
  g_panel = RigViewPanelState{};
  rig_view_mode() = 0;
  rig_view_first_paint_done() = false;
}

// Null before the first build and after a reset. The pointer leads into the controls object, so it
// must not be kept across a reset.
shell::CTavixWnd* rig_view_panel() { return g_panel.controls ? &g_panel.controls->panel : nullptr; }

const std::string& rig_view_help_text() {
  static const std::string text = kHelpText;
  return text;
}

void rig_view_help() { shell::inform_box("%s", kHelpText); }

void build_rig_graphics_window(shell::CTavixWnd& parent, int width, int height, bool move_only) {
  RigViewPanelState& st = g_panel;
  if (!st.controls) move_only = false;
  if (!move_only) {
    reset_rig_view_settings();
    // Has to follow the reset above, which puts the draw-rig defaults back.
    if (rig_view_model().rig_type == 9) storage::draw_rig_settings().show_frustum = 0;
    apply_scene_objects(nullptr, 0);
    constexpr std::array<const char*, 3> kNames{"Red", "Green", "Blue"};
    for (std::size_t i = 0; i < 3; ++i) {
      scene_cubes()[i].SetColour(i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f);
      scene_cubes()[i].SetName(kNames[i]);
    }
    set_home_cameras();
  }
  log_level(10, "Building the Rig graphics window %d by %d \n", width, height);
  if (!st.controls) st.controls = std::make_unique<RigViewControls>();
  RigViewControls& c = *st.controls;
  shell::CTavixWnd& panel = c.panel;
  const ui::Rect whole{0, 0, width, height};
  // The panel has to exist before the controls below, since each is created as its child and most
  // take their id from it.
  if (panel.created()) {
    panel.move(whole);
    panel.invalidate();
  } else {
    panel.Create("Inner Rig Graphics ", &parent, whole, 0);
  }
  panel.show();
  panel.update_now();
  const bool moving = move_only;

  const int R = widgets::window_metrics().row_height;
  // The layout is in units of the row height. With R = 18, B is 23 (23.4 cut off); in a window of
  // 1000 by 600 the bottom bar starts at 544, the slider ends at 793 and nine columns of 23 fill
  // the rest, eight transport buttons and the loop toggle.
  const int B = static_cast<int>(1.3 * R);
  const auto top = [R](int from, int to) { return ui::Rect{from * R, 0, to * R, R}; };
  button(c.help, "Help", top(0, 3), panel, moving, "Brief Data about this display", on_help);
  button(c.live, "Live", top(3, 6), panel, moving, "Sets the model to move with the live rig", show_rig_jog_window);
  button(c.rebuild, "Rebuild", top(6, 9), panel, moving, "Rebuilds the model if the kinematics have changed",
         on_rebuild);
  button(c.setup, "Setup", top(9, 12), panel, moving, "Sets up various viewing parameters etc", on_setup);
  button(c.objects, "Objects", top(12, 15), panel, moving, "User defined object in the scene", on_objects);
  // "Models" takes its tip and action on every build.
  button(c.models, "Models", top(15, 18), panel, moving, "User defined object in the scene", on_models);
  button(c.avi, "AVI", top(18, 21), panel, moving, "Create an AVI file of the current view", on_avi);
  c.through.Create("Through ", top(21, 29), &panel, &view_type_desc(), c.through.created() ? c.through.id() : panel.NextControlId(), 0,
                   &st.view_type, moving && c.through.created());
  c.through.set_tool_tip("3 Orthogonal Views, One Perspective and one Rig");
  if (st.rig_view_play_speed == 0) st.rig_view_play_speed = editing::editor_state().job.camera_speed;
  c.play_at.Create(top(29, 36), &panel, c.play_at.created() ? c.play_at.id() : panel.NextControlId(),
                   &play_speed_desc(), moving && c.play_at.created());
  c.play_at.set_tool_tip("No Help available yet");
  button(c.dock, "Dock Wnd", top(36, 40), panel, moving, "Dock or float the window", on_dock);

  const int bar = height - (3 * R + 2);
  const ui::Rect slider{0, bar, width - 9 * B, height};
  // An existing slider is only laid out again under its own id, and its range and callback are not
  // set anew. A new one gets a range of one increment, which rig_view_set_slider_range_from_job
  // later replaces by the move's frames. The increment is at least 1 even when the setting is 0.
  if (c.slider.created()) {
    c.slider.Create("", 0, &st.slider_frame, slider, &panel, c.slider.id(), 0, 0);
  } else {
    const int inc = std::max(1, storage::main_settings().DefaultFrameInc);
    c.slider.Create("", 0, &st.slider_frame, slider, &panel, panel.NextControlId(), 0, inc);
    c.slider.SetRange(0, inc, 1, 1.0f);
    c.slider.ShowKeyFrames(true);
    c.slider.SetOnMove(on_slider);
    c.slider.set_tool_tip("Shows rig current frame and can be dragged to move rig through move");
  }
  for (std::size_t k = 0; k < kTransport.size(); ++k) {
    const int x = width - 9 * B + static_cast<int>(k) * B;
    const ui::Rect r{x, bar, x + B, bar + R};
    const int column = static_cast<int>(k);
    button(c.transport[k], kTransport[k].label, r, panel, moving, kTransport[k].tip, on_transport_click, column);
    // The browse buttons need a press callback besides the click set by button(), so that the
    // browse starts on the press and ends on the release.
    if (k == 1) c.transport[k].SetCallback(on_browse_down, kModeBrowseBackwards);
    if (k == 6) c.transport[k].SetCallback(on_browse_down, kModeBrowseForwards);
  }
  {
    const int x = width - 9 * B + 8 * B;
    const ui::Rect r{x, bar, x + B, bar + R};
    const bool made = c.loop.created();
    c.loop.CreateBitmapToggle(r, loop_bitmap(std::max(8, R - 6)), &panel, st.rig_view_loop, made);
    if (!made) c.loop.set_tool_tip("Loop the run");
  }
  const ui::Rect status{width - 9 * B, bar + 3 * R / 2, width, height - 2};
  if (c.status.created()) {
    c.status.move(status);
  } else {
    c.status.CreatePlain("", ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine, status, &panel,
                         panel.NextControlId());
    c.status.set_font(widgets::window_metrics().font_default_bold);
    c.status.SetColours(ui::button_face_colour(), ui::rgb(255, 0, 0));
    c.status.set_tool_tip("Rig status shown in BLACK, system status is shown in RED");
    c.status.show();
  }

  CDrawRig& view = rig_view_window();
  view.Create(&panel, ui::Rect{0, R, width, bar});
  // Remembered so that rig_view_stop_timer_at_exit can decide without calling rig_view_window()
  // when no view was ever made.
  st.rig_view_window_created = view.created();
  if (view.created()) {
    view.show();
    view.redraw();
  }
}

void rig_view_restart_timer() {
  CDrawRig& v = rig_view_window();
  if (!v.created()) return;
  // Stopping the timer before setting it makes the next tick come a full interval from now.
  v.kill_timer(kRigViewTimer);
  v.set_timer(kRigViewTimer, kRigViewTimerMs);
}

void rig_view_stop_timer() {
  if (rig_view_window().created()) rig_view_window().kill_timer(kRigViewTimer);
}

void rig_view_stop_timer_at_exit() {
  if (g_panel.rig_view_window_created) rig_view_stop_timer();
}

void rig_view_clear_mode() { rig_view_mode() = kModeStopped; }

void rig_view_show_mode() {
  if (!g_panel.controls || !g_panel.controls->status.created()) return;
  widgets::CFStatic& s = g_panel.controls->status;
  s.SetColours(ui::button_face_colour(), 0);
  s.SetText(rig_view_mode_name(rig_view_mode()));
}

// Writes only while the numeric view shows display type 8. Number 1 drops the text and shows the
// current mode in black, such as "Stopped"; any other number shows the text in red.
void rig_view_show_status(int number, const std::string& text) {
  if (widgets::numeric_view().display_type != 8) return;
  if (!g_panel.controls || !g_panel.controls->status.created()) return;
  if (number == 1) {
    rig_view_show_mode();
    return;
  }
  widgets::CFStatic& s = g_panel.controls->status;
  s.SetColours(ui::button_face_colour(), kStatusRed);
  s.SetText(text);
}

// Steps other than 1 and -1 are ignored.
void rig_view_jog_speed(ui::Window*, int step) {
  if (step == 1) shell::hhb_button(11, true);
  else if (step == -1) shell::hhb_button(12, true);
}

void rig_view_set_slider_range_from_job() {
  if (!g_panel.controls || !g_panel.controls->slider.created()) return;
  const editing::EditorJob& job = editing::editor_state().job;
  // A frame step of 0 or less becomes 1.
  g_panel.controls->slider.SetRange(static_cast<int>(job.move_start), static_cast<int>(job.move_end),
                                    std::max(1, job.frame_step), 1.0f);
}

void rig_view_show_slider_frame() {
  if (g_panel.controls && g_panel.controls->slider.created()) g_panel.controls->slider.UpdateReadout(true);
}

// load_rig_axis_limits calls this on every load, also before the panel is built, so the test for
// the controls is needed.
void rig_view_read_key_frames() {
  if (g_panel.controls && g_panel.controls->slider.created()) g_panel.controls->slider.ReadKeyFrames();
}

void rig_view_redraw() {
  if (rig_view_window().created()) rig_view_window().redraw();
}

// The model is refreshed even without a window, but the part sets are built only once the view's
// drawing context is current. If that fails, they stay as they were. Nothing is redrawn here;
// on_rebuild does that as a second step.
void rig_view_rebuild() {
  refresh_rig_view_model();
  CDrawRig& v = rig_view_window();
  if (!v.created()) return;
  ui::GlView::Current c = v.make_current();
  if (!c) return;
  seam::run(rig_view_seams().build_part_sets, "RigViewSeams::build_part_sets");
}

// Only picks the next value and does not switch the display. From display 0 it goes to 3 in HHB
// mode and to 4 otherwise, from 3 to 4, and from any other display back to 0.
void cycle_rig_view_toggle() {
  const int display = widgets::numeric_view().display_type;
  if (display == 0) g_panel.rig_view_toggle = rig_view_mode() == kModeHhb ? 3 : 4;
  else g_panel.rig_view_toggle = display == 3 ? 4 : 0;
}

// Clears move_valid first, then sets it again if a move is prepared or a target is tracked. Limits
// and positions are refreshed before the window test, so the state has changed even when this
// returns false with the error box.
bool rig_view_enter_display(bool move_prepared, bool target_tracking) {
  RigViewPanelState& st = g_panel;
  st.move_valid = false;
  (void)link::ctl_init_xyz(0);
  std::array<float, 24> carts{};
  std::array<float, 32> notional{};
  (void)link::ctl_get_cart_values(carts.data(), notional.data());
  if (move_prepared) st.move_valid = true;
  st.tracking = target_tracking;
  if (target_tracking) st.move_valid = true;
  load_rig_axis_limits();
  seam::run(rig_view_seams().update_positions, "RigViewSeams::update_positions");
  if (!st.controls || !rig_view_window().created()) {
    shell::error_box("pRig has not been created\n");
    return false;
  }
  return true;
}

}  // namespace tavix::rigview
