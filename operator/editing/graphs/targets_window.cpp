/*
 * Draws a move's camera, target and up paths in a 3D view and three flat views, and lets the mouse
 * edit the move there. create_targets_window builds the frame and the plots once, and place_plots
 * gives the shown ones their rectangles. A full paint fits the ranges and draws into an image;
 * drag marks and the live glyph are inverted onto that image. Point, transform and handle edits
 * write through the link calls, run tio_precalc and then repaint the shown views, which drops the
 * shared trace cache. The views share one TargetsState and take the mouse mode from graph_state().
 */
#include "operator/editing/graphs/targets_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>

#include "common/blank.h"
#include "common/log.h"
#include "operator/editing/graphs/graphics_window.h"
#include "operator/editing/graphs/graph_frame.h"
#include "operator/editing/graphs/mouse_help_bar.h"
#include "operator/editing/graphs/targets_dialog.h"
#include "operator/editing/graphs/transform_switch.h"
#include "operator/editing/move_access.h"
#include "operator/jobs/job_request.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/moveengine/bezier_edit.h"
#include "operator/moveengine/move_state.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/num_but.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/radio_box.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/controls.h"
#include "platform/ui/painter.h"

namespace tavix::graphs {

namespace {

constexpr ui::Colour kWhite = ui::rgb(255, 255, 255), kBlack = ui::rgb(0, 0, 0);
constexpr ui::Colour kGrey = ui::rgb(110, 110, 110);
constexpr ui::Colour kGlyphBlue = ui::rgb(0, 0, 255);
constexpr ui::Colour kMarkerRed = ui::rgb(255, 0, 0);
constexpr ui::Colour kCentreGreen = ui::rgb(0, 140, 0);

// Undo actions of the targets plots.
constexpr int kUndoInsertLine = 15, kUndoDeleteWaypoint = 18, kUndoEditGraph = 20, kUndoEditBezier = 22,
              kUndoResetBezier = 23;
// Job flags read here.
constexpr int kFlagTracking = 0, kFlagRollMode = 10, kFlagCurveType = 17, kFlagCarts = 21;
constexpr int kRollUp = 3;
// A multi-head rig follows a course; its plan shows it in 100 steps.
constexpr int kRigCourse = 9, kCourseSteps = 100;

// A flag that can't be read counts as 0, that is, as switched off.
int flag(int n) {
  int v = 0;
  return link::tio_get_flag(n, &v) == 0 ? v : 0;
}

// Does nothing when no undo service is installed.
void undo(int action) {
  if (graph_services().save_undo) graph_services().save_undo(action);
}

// Codes other than 1 and 4 fall through to green, which is how the up path's code 2 gets its
// colour.
ui::Colour colour_of(int code) {
  if (code == 1) return ui::rgb(0, 0, 255);
  if (code == 4) return ui::rgb(255, 0, 0);
  return ui::rgb(0, 255, 0);
}

// Describes one view: its title, axis letters and the coordinate ids its three paths plot. The
// flat views carry -1 as depth, an id that must not be passed to a position read.
struct ViewSpec {
  const char* title;
  std::array<const char*, 3> letters;
  std::array<std::array<int, 3>, 3> ids;  // per path: vertical, horizontal, depth
};
constexpr std::array<ViewSpec, kTargetViews> kViews{{
    {"3D VIEW", {"Z", "X", "Y"}, {{{kCamZ, kCamX, kCamY}, {kTargZ, kTargX, kTargY}, {kUpZ, kUpX, kUpY}}}},
    {"PLAN VIEW", {"Y", "X", ""}, {{{kCamY, kCamX, -1}, {kTargY, kTargX, -1}, {kUpY, kUpX, -1}}}},
    {"SIDE VIEW", {"Z", "X", ""}, {{{kCamZ, kCamX, -1}, {kTargZ, kTargX, -1}, {kUpZ, kUpX, -1}}}},
    {"FRONT VIEW", {"Z", "Y", ""}, {{{kCamZ, kCamY, -1}, {kTargZ, kTargY, -1}, {kUpZ, kUpY, -1}}}},
}};
constexpr std::array<const char*, kTargetPaths> kPathNames{"CAMERA", "TARGET", "UP"};
constexpr std::array<const char*, kTargetPaths> kPathLabels{"Target Y", "Target X", "Target X"};
constexpr std::array<int, kTargetPaths> kPathColours{1, 4, 2};

struct HelpRow {
  int mode;
  const char* text[3];
};
constexpr HelpRow kHelp[] = {
    {kModeZoom, {"L - Zoom (All)", "M - Remove Graph", "R - Flip Screen"}},
    {kModeEdit, {"L - Move Waypoint", "M - Delete Waypoint", "R - Add Waypoint"}},
    {kModeSlope, {"L - Move Control", "M - Reset Point", "R - Reset Path"}},
    {kModeTransform, {"L - Transform", "M - Turn off", "R - Reset Transfrm"}},
};
constexpr const char* kTransformEditHelp = "L - Translate Move (Rotate) ";

// The window's controls, kept for as long as the module state lives. segs_desc and help_texts sit
// here because the number field and the callers of targets_help_text hold pointers into them.
struct Parts : GraphFrame {
  shell::CTavixWnd* host = nullptr;
  widgets::CRadioBox mode_box;
  widgets::CPushButton select_button, zoom_in_button, zoom_out_button, dock_button;
  widgets::NumericDesc segs_desc;
  widgets::CNumBut segs_field;
  std::array<std::string, 3> help_texts;
};
std::unique_ptr<Parts>& parts() {
  static std::unique_ptr<Parts> p;
  return p;
}

// The whole-move adjustment counts just while tracking is on as well. In Edit mode this decides
// whether a drag moves the entire move or one waypoint.
bool adjustment_active() { return flag(kFlagTracking) != 0 && flag(kFlagAdjust) != 0; }

// The move time base: a frame t is (t - first) / length into the move.
float current_time() {
  const MoveSpan ms = move_span();
  float t = 0;
  (void)link::ctl_get_move_time(&t);
  (void)ms;
  // t starts at 0 and is held to 0 .. 1, the normalised time that the run position calls take.
  return std::clamp(t, 0.0f, 1.0f);
}

// The adjustment set is selected before its vector is read: entries 0 to 2 are the offsets and 3
// is the azimuth. An entry whose read fails stays 0.
MoveAdjust read_adjust() {
  MoveAdjust a;
  float v = 0;
  (void)link::tio_select_scaling_set(kAdjustSet);
  if (link::tio_get_scaling_vector(0, &v) == 0) a.x = v;
  if (link::tio_get_scaling_vector(1, &v) == 0) a.y = v;
  if (link::tio_get_scaling_vector(2, &v) == 0) a.z = v;
  if (link::tio_get_scaling_vector(3, &v) == 0) a.azimuth = v;
  return a;
}

void redraw_all() { repaint_target_views(); }

// A repaint of the window draws the views again (once the paint is over).
void targets_inner_paint(void*, ui::Painter& p) {
  if (p.beneath_children_only()) return;
  // The window may be repainted because the move changed, so the traced positions are dropped and
  // read again.
  targets_state().trace.clear();
  for (auto& plot : targets_state().plots) {
    if (plot && plot->IsShown()) plot->invalidate();
  }
}
void targets_help_paint(void*, ui::Painter&) { on_targets_mode(graph_state().graph_mode); }

// Splits the inner window into as many rectangles as graphs.plots says and hands them out in view
// order to the shown plots, skipping hidden ones. The count must therefore be brought up to date
// before this call.
void place_plots() {
  if (!parts() || !parts()->inner) return;
  TargetsState& s = targets_state();
  // At least one rectangle is asked for, even when no view is selected.
  const int n = std::max(s.graphs.plots, 1);
  const ui::Size inner = parts()->inner->client_size();
  const std::vector<ui::Rect> rects = plot_rects(n, inner.width, inner.height, kBorderWidth);
  std::size_t k = 0;
  for (auto& p : s.plots) {
    if (!p) continue;
    if (p->IsShown() && k < rects.size()) {
      p->Place(rects[k++]);
      p->show();
    } else {
      p->hide();
    }
  }
}

void segs_store(ui::Window*, int) {
  const MoveSpan ms = move_span();
  // With as many segments as the move has frames, trace_step gives one step per frame: frames 0 to
  // 200 make 200 segments, a step of 0.005.
  targets_state().plot_segs = ms.last - ms.first;
  if (parts() && parts()->segs_field.created()) parts()->segs_field.invalidate();
  redraw_all();
}

}  // namespace

// ---- Module state

TargetsState& targets_state() {
  static TargetsState s;
  return s;
}

// The dialog goes first, since its controls hold pointers to selection and show_track in the state
// that is replaced at the end.
void reset_targets_state() {
  close_targets_dialog();
  parts().reset();
  targets_state().plots = {};
  targets_state() = TargetsState{};
}

shell::CTavixWnd* targets_inner_window() { return parts() ? parts()->inner.get() : nullptr; }

// ---- The window

void on_targets_mode(int mode) {
  if (!parts()) return;
  Parts& w = *parts();
  // A mode without a row in kHelp leaves the earlier texts in place.
  for (const HelpRow& r : kHelp) {
    if (r.mode == mode) w.help_texts = {r.text[0], r.text[1], r.text[2]};
  }
  // While an adjustment is active, a left drag in Edit moves the whole move, so the first text is
  // replaced to say so.
  if (mode == kModeEdit && adjustment_active()) w.help_texts[0] = kTransformEditHelp;
  for (int i = 0; i < 3; ++i) {
    set_mouse_button_help(w.help_labels, i, w.help_texts[static_cast<std::size_t>(i)]);
  }
}

// The pointer is into help_texts and holds until the next on_targets_mode or reset_targets_state.
const char* targets_help_text(int button) {
  if (!parts() || button < 0 || button > 2) return "";
  return parts()->help_texts[static_cast<std::size_t>(button)].c_str();
}

// Needs parts() and its inner window to exist, as the plots are created inside it. The plots are
// linked to one another in view order and stored in the same order, so plots[0] is the 3D view
// throughout.
void init_target_views() {
  TargetsState& s = targets_state();
  Parts& w = *parts();
  TargetPlot* previous = nullptr;
  for (int v = 0; v < kTargetViews; ++v) {
    const ViewSpec& spec = kViews[static_cast<std::size_t>(v)];
    auto p = std::make_unique<TargetPlot>();
    p->view = v;
    p->letters = spec.letters;
    for (int k = 0; k < kTargetPaths; ++k) {
      axpath& a = p->paths[static_cast<std::size_t>(k)];
      a.axis = k;
      a.first_coordinate = spec.ids[static_cast<std::size_t>(k)][0];
      a.second_coordinate = spec.ids[static_cast<std::size_t>(k)][1];
      a.third_coordinate = spec.ids[static_cast<std::size_t>(k)][2];
      // The up path starts hidden; show_target_views turns it on when the roll mode calls for it.
      a.shown = k == 2 ? 0 : 1;
      a.label = kPathLabels[static_cast<std::size_t>(k)];
      a.colour = colour_of(kPathColours[static_cast<std::size_t>(k)]);
    }
    p->Setup(spec.title, kPlotTargets, v, 1, w.inner.get());
    p->SetPath(&p->paths[0]);
    p->set_font(widgets::window_metrics().dialog_font);
    if (previous != nullptr) {
      previous->next = p.get();
      p->previous = previous;
    }
    previous = p.get();
    s.plots[static_cast<std::size_t>(v)] = std::move(p);
  }
  s.graphs.first_plot = s.plots[0].get();
  s.projection = set_view_projection(s.view);
}

void create_targets_window(shell::CTavixWnd& host, graphical& g, int width, int height, bool relayout) {
  TargetsState& s = targets_state();
  log_level(10, "Create and init the Target graphics display with menu bar etc\n");
  if (!parts()) parts() = std::make_unique<Parts>();
  Parts& w = *parts();
  w.host = &host;
  host.graph_set = &g;
  const int r = widgets::window_metrics().row_height;
  // True when the frame's controls were there already. The steps under !made, such as the number
  // format, the tooltips and the starting mode, are then skipped and the controls are just laid
  // out again.
  const bool made = w.make();
  static constexpr const char* kModes[] = {"Zoom", "Edit Point", "Edit Control", "Transform"};
  static constexpr int kModeValues[] = {kModeZoom, kModeEdit, kModeSlope, kModeTransform};
  w.top->Create("Targets Menu", &host, ui::Rect{0, 0, width, r}, 0);
  w.mode_box.Create("", 4, kModes, kModeValues, &graph_state().graph_mode, ui::Rect{0, 0, 20 * r, r}, w.top.get(), 0,
                    made);
  w.mode_box.SetOnSelect([](int v) {
    graph_state().graph_mode = v;
    on_targets_mode(v);
  });
  int x = 20 * r;
  // Each control at least as wide as its text in the dialog font (the
  // field keeps four rows for its number beside its label).
  const ui::Font& font = widgets::window_metrics().dialog_font;
  // Takes the larger of a minimum in row heights and the text's own width plus half a row. With
  // rows of 20 pixels, a button of 5 rows is 100 wide unless its text measures more than 90.
  const auto across = [&](const char* text, int rows, int beside) {
    return std::max(rows * r, ui::measure_text(font, text).width + beside + r / 2);
  };
  // Places a button at x and moves x past it, so the order of the calls below is the order on
  // screen.
  const auto button = [&](widgets::CPushButton& b, const char* text, void (*click)(ui::Window*, int)) {
    const int wide = across(text, 5, 0);
    b.Create(text, ui::Rect{x, 0, x + wide, r}, w.top.get(), w.top->NextControlId(), made);
    b.SetOnClick(click);
    x += wide;
  };
  button(w.select_button, "Select Graph", [](ui::Window*, int) { show_targets_graphing_setup(); });
  button(w.zoom_in_button, "Zoom In", [](ui::Window*, int) { zoom_in_targets(); });
  button(w.zoom_out_button, "Zoom Out", [](ui::Window*, int) { zoom_out_targets(); });
  button(w.dock_button, "Dock Wnd", [](ui::Window*, int) {
    if (parts() && parts()->host != nullptr) shell::dock_button_callback(parts()->host);
  });
  // The descriptor is filled in before CreateFromField is given its address. Its value pointer
  // leads to plot_segs, so a typed number goes straight to the state that trace_step reads.
  if (!made) {
    widgets::NumericDesc& d = w.segs_desc;
    std::strcpy(d.label, "Plot Segs");
    d.number_type = widgets::kNumReal;
    d.digits = 4;
    d.decimals = 0;
    d.allow_negative = 0;
    d.active_at_run_time = 1;
    d.value = &s.plot_segs;
    widgets::number_format(d);
  }
  w.segs_field.CreateFromField(ui::Rect{x, 0, x + across(w.segs_desc.label, 6, 4 * r), r}, w.top.get(),
                               w.top->NextControlId(), &w.segs_desc);
  // A right press stores the move's length in frames ("Set Graph Segments
  // to frame count"); a typed value repaints the views.
  w.segs_field.SetOnRightPress(segs_store, 0);
  w.segs_field.SetOnChange([](float) { redraw_all(); });
  if (!made) {
    widgets::CTavixToolTip tips;
    static constexpr const char* kTips[] = {"Zoom graph selection", "Add, Edit or delete waypoints",
                                            "Adjust slope handles when available", "Adjust Entire move"};
    for (int i = 0; i < w.mode_box.count() && i < 4; ++i) tips.AddControlTip(w.mode_box.button(i), kTips[i]);
    tips.AddControlTip(w.select_button, "Brings up dialog to choose displayed Target views");
    tips.AddControlTip(w.zoom_in_button, "Zoom in 3D display only");
    tips.AddControlTip(w.zoom_out_button, "Zoom out 3D display only");
    tips.AddControlTip(w.dock_button, "Dock/Undock the Targets Display");
    if (w.segs_field.created()) tips.AddControlTip(w.segs_field, "Number of graph segments to plot R: Store");
  }
  w.lay_out(host, {width, height, r, "Mouse Help (shift functions)->", targets_help_paint, "Inner Targets Graphics ",
                   targets_inner_paint, &g, "Targets"});
  if (!made) on_targets_mode(kModeZoom);
  // The plots are made once per graphical: later calls find created set and keep the views with
  // their ranges and zoom.
  if (g.created == 0 && !relayout) {
    g.created = 1;
    g.plots = kTargetViews;
    s.selection = {1, 1, 1, 1};
    init_target_views();
    g.first_plot = s.graphs.first_plot;
  }
  // A caller's own graphical is copied into the state, because place_plots takes the plot count
  // from there.
  if (&g != &s.graphs) s.graphs = g;
  place_plots();
}

// Brings back all four views, unzoomed, with the paths the job uses: the target path when the
// tracking flag is exactly 1, the up path when the roll mode is 3.
void show_target_views() {
  TargetsState& s = targets_state();
  const bool target = flag(kFlagTracking) == 1;
  const bool up = flag(kFlagRollMode) == kRollUp;
  for (auto& p : s.plots) {
    if (!p) continue;
    p->paths[1].shown = target ? 1 : 0;
    p->paths[2].shown = up ? 1 : 0;
    p->SetShown(1);
    p->zoomed = false;
    p->ResetGlyph();
  }
  // Set before place_plots, which divides the window by this count.
  s.graphs.plots = kTargetViews;
  place_plots();
  redraw_all();
}

void select_targets_first_mode() {
  if (parts() && parts()->mode_box.created()) parts()->mode_box.SelectByName("Zoom");
  // Set directly as well, so the mode is right even before the radio box exists.
  graph_state().graph_mode = kModeZoom;
  on_targets_mode(kModeZoom);
}

void select_targets_mode(const char* name) {
  if (parts() && parts()->mode_box.created()) parts()->mode_box.SelectByName(name);
}

// Shows the views ticked in selection and counts them, so that place_plots can share the window
// among just those. The dialog is closed last, after its values have been used.
void apply_targets_selection() {
  TargetsState& s = targets_state();
  int shown = 0;
  for (int v = 0; v < kTargetViews; ++v) {
    TargetPlot* p = s.plots[static_cast<std::size_t>(v)].get();
    if (p == nullptr) continue;
    p->SetShown(s.selection[static_cast<std::size_t>(v)] != 0 ? 1 : 0);
    shown += p->IsShown() ? 1 : 0;
  }
  s.graphs.plots = shown;
  place_plots();
  redraw_all();
  close_targets_dialog();
}

// Fills selection from what is on screen before the dialog opens, so the dialog starts from the
// present state and not from an earlier choice that was never applied.
void show_targets_graphing_setup() {
  TargetsState& s = targets_state();
  const bool up = flag(kFlagRollMode) == kRollUp;
  for (int v = 0; v < kTargetViews; ++v) {
    TargetPlot* p = s.plots[static_cast<std::size_t>(v)].get();
    if (p == nullptr) continue;
    p->paths[2].shown = up ? 1 : 0;
    s.selection[static_cast<std::size_t>(v)] = p->IsShown() ? 1 : 0;
    if (p->IsShown()) p->Repaint();
    p->ResetGlyph();
  }
  open_targets_dialog(s.selection, &s.show_track);
}

// The focal length enters in project_point at each paint. Just plots[0], the 3D view, is
// repainted, because the flat views don't use it.
void zoom_in_targets() {
  TargetsState& s = targets_state();
  s.view.focal = zoom_in_focal(s.view.focal);
  s.projection = set_view_projection(s.view);
  if (s.plots[0]) s.plots[0]->Repaint();
}

void zoom_out_targets() {
  TargetsState& s = targets_state();
  s.view.focal = zoom_out_focal(s.view.focal);
  s.projection = set_view_projection(s.view);
  if (s.plots[0]) s.plots[0]->Repaint();
}

// For changes to the move itself: the traced positions are dropped so that the paints read the new
// run. A plain Repaint keeps them.
void repaint_target_views() {
  targets_state().trace.clear();
  for (auto& p : targets_state().plots) {
    if (p && p->IsShown()) p->Repaint();
  }
}

void targets_graph_update(graphical&) {
  for (auto& p : targets_state().plots) {
    if (p && p->IsShown()) p->DrawLiveCameraGlyph();
  }
}

void refresh_target_views() {
  for (auto& p : targets_state().plots) {
    if (p && p->IsShown()) {
      p->ResetGlyph();
      p->ResetGlyph();
    }
  }
}

// ---- One view

void TargetPlot::Repaint() {
  // Asks for the full picture; left true, the next paint would just put up the image as it stands.
  // update_now then paints at once instead of waiting for the event loop.
  overlay_only_ = false;
  invalidate();
  update_now();
}

// Leaves a margin of 7.5 % of the range before xmin. With xmin 0, a range of 4 and a scale of 100,
// the value 0 lies 0.3 * 100 = 30 pixels right of left. Ranges come from paths[0], which fit_flat
// and EndZoomBox keep equal to those of the other paths; x_to_h must stay its inverse.
int TargetPlot::h_to_x(double v) const {
  const axpath& a = paths[0];
  const double xs = a.xscale != 0 ? a.xscale : 1.0;
  return static_cast<int>((v - a.xmin + 0.07500000000000001 * a.xrange) * xs + left);
}
// Screen y grows downward, so the distance is taken from ymax, with the same margin above it.
int TargetPlot::v_to_y(double v) const {
  const axpath& a = paths[0];
  return static_cast<int>((a.ymax - v + 0.07500000000000001 * a.yrange) * a.yscale);
}
double TargetPlot::x_to_h(int x) const {
  const axpath& a = paths[0];
  const double xs = a.xscale != 0 ? a.xscale : 1.0;
  return (x - left) / xs - 0.07500000000000001 * a.xrange + a.xmin;
}
double TargetPlot::y_to_v(int y) const {
  const axpath& a = paths[0];
  // No scale yet, so there is nothing to divide by.
  if (a.yscale == 0) return 0;
  return 0.07500000000000001 * a.yrange + a.ymax - y / a.yscale;
}

bool TargetPlot::project(const Vec3& p, ui::Point& out) const {
  const TargetsState& s = targets_state();
  double u = 0, v = 0;
  if (!project_point(s.projection, s.view.focal, p, u, v)) return false;
  // The projected u and v go through the same range and scale as the flat views' metres; the 3D
  // view's range of -1.5 .. 1.5 is what fits them to the window.
  out = ui::Point{h_to_x(u), v_to_y(v)};
  return true;
}

// Reads the run at normalised time t and gives the pixel, or false when a read fails or the point
// can't be projected. The depth id is used by the 3D view alone, so flat views may pass -1.
bool TargetPlot::screen_of(int cv, int ch, int cd, float t, ui::Point& out) const {
  float v = 0, h = 0, d = 0;
  if (link::tio_get_tt_run_position(cv, t, &v) != 0 || link::tio_get_tt_run_position(ch, t, &h) != 0) return false;
  if (view == 0) {
    if (link::tio_get_tt_run_position(cd, t, &d) != 0) return false;
    // The ids come as vertical, horizontal, depth, while Vec3 wants x, y, z; hence h, d, v.
    return project(Vec3{h, d, v}, out);
  }
  out = ui::Point{h_to_x(h), v_to_y(v)};
  return true;
}

// Gives the pixel of trace step k, asking the link just for positions that aren't cached yet. The
// cache holds move coordinates and not pixels, so the views share it, and an orbit or zoom leaves
// it valid.
bool TargetPlot::trace_point(const axpath& a, int k, double step, ui::Point& out) const {
  TraceCache& c = targets_state().trace;
  // Entry k stands for time k * step, so another step makes the stored entries worthless.
  if (c.step != step) {
    c.clear();
    c.step = step;
  }
  const auto n = static_cast<std::size_t>(k);
  if (n >= c.values.size()) {
    c.values.resize(n + 1);
    c.known.resize(n + 1, 0);
  }
  // The step past the end is held at 1: with step 0.3, k 4 gives 1 and not 1.2.
  const float t = static_cast<float>(std::min(k * step, 1.0));
  std::array<float, 12>& v = c.values[n];
  const bool up = a.first_coordinate >= 9;
  // In known, bit 1 marks the camera and target values as read, bit 2 the up values, and bit 4 a
  // read that failed. The two groups are fetched by different calls, so the up values are not read
  // until an up path is drawn.
  const std::uint8_t need = up ? 2 : 1;
  if ((c.known[n] & need) == 0) {
    if (up) {
      for (int id = 9; id < 12; ++id) {
        if (link::tio_get_tt_run_position(id, t, &v[static_cast<std::size_t>(id)]) != 0) c.known[n] |= 4;
      }
    } else {
      std::array<float, 9> carts{};
      if (link::tio_get_tt_run_carts(t, carts) != 0) c.known[n] |= 4;
      // Of the nine values returned the first six are kept; slots 9 to 11 belong to the up path.
      std::copy_n(carts.begin(), 6, v.begin());
    }
    c.known[n] |= need;
  }
  if ((c.known[n] & 4) != 0) return false;
  const auto at = [&](int id) { return static_cast<double>(v[static_cast<std::size_t>(id)]); };
  if (view == 0) return project(Vec3{at(a.second_coordinate), at(a.third_coordinate), at(a.first_coordinate)}, out);
  out = ui::Point{h_to_x(at(a.second_coordinate)), v_to_y(at(a.first_coordinate))};
  return true;
}

void TargetPlot::on_paint(ui::Painter& p) {
  // After a fresh picture the inverted marks are gone from the image. Their flags are cleared too,
  // or the next drag would try to erase a mark that isn't there and so draw it.
  if (paint_bitmap(p, client_size(), image_, overlay_only_, [&](ui::Painter& bp) { PaintTargetView(bp); })) {
    box_shown_ = false;
    mark_shown_ = false;
    live_drawn = false;
  }
}

// The ranges of the view from the move's waypoint points: each range grows
// by a quarter of its span at both ends; the 3D view spans -1.5 .. 1.5.
void TargetPlot::fit_flat(ui::Painter& p) {
  const int w = image_.width(), h = image_.height();
  AxisFit hz, vt;
  if (view == 0) {
    left = 0;
    usable_height = h;
    // The 3D view has a fixed range and gives each axis its own scale from the image size.
    hz = AxisFit{-1.5, 1.5, 3.0, 1};
    vt = AxisFit{-1.5, 1.5, 3.0, 1};
    vt.scale = usable_height / vt.spread * 0.85;
    hz.scale = (w - left) / hz.spread * 0.85;
  } else {
    // Room for the scale labels at the left and below is measured from a typical label.
    const ui::Size t = p.text_extent("-9.99");
    left = t.width;
    usable_height = h - t.height;
    double hmin = 1e38, hmax = -1e38, vmin = 1e38, vmax = -1e38;
    const int n = editing::tio_waypoint_count();
    for (int i = 0; i < n; ++i) {
      if (link::tio_get_point_v(i) != 0) break;
      for (const axpath& a : paths) {
        // Hidden paths don't widen the range, so turning the target path off lets the camera path
        // fill the view.
        if (a.shown != 1) continue;
        float hv = 0, vv = 0;
        if (link::tio_get_tt_position(a.second_coordinate, &hv) != 0 ||
            link::tio_get_tt_position(a.first_coordinate, &vv) != 0 || is_blank_value(hv) || is_blank_value(vv))
          continue;
        hmin = std::min(hmin, double{hv});
        hmax = std::max(hmax, double{hv});
        vmin = std::min(vmin, double{vv});
        vmax = std::max(vmax, double{vv});
      }
    }
    // With no usable point the limits are still crossed; they become 0, and widen turns that into
    // -0.15 .. 0.15.
    if (hmin > hmax) hmin = hmax = 0;
    if (vmin > vmax) vmin = vmax = 0;
    // A range of 0 .. 4 becomes -1 .. 5 with spread 6. A range of no length is first opened by 0.1
    // at both ends, so the spread can't be 0.
    const auto widen = [](double lo, double hi) {
      if (hi - lo == 0) {
        lo -= 0.1;
        hi += 0.1;
      }
      const double q = (hi - lo) / 4;
      return AxisFit{lo - q, hi + q, hi - lo + 2 * q, 1};
    };
    hz = widen(hmin, hmax);
    vt = widen(vmin, vmax);
    // Makes a metre equally long across and up, within the area left after the labels.
    equal_aspect(hz, vt, w - left, usable_height);
    log_level(4, "For path %s, the xmin is %4.3f xmax %4.3f xspread %4.3f scale %4.3f\n", title.c_str(), hz.min, hz.max,
              hz.spread, hz.scale);
    log_level(4, "For path %s, the ymin is %4.3f ymax %4.3f yspread %4.3f scale %4.3f\n", title.c_str(), vt.min, vt.max,
              vt.spread, vt.scale);
  }
  // The paths share one range, which lets h_to_x and v_to_y read paths[0] for whichever path is
  // drawn.
  for (axpath& a : paths) {
    a.xmin = static_cast<float>(hz.min);
    a.xmax = static_cast<float>(hz.max);
    a.xrange = static_cast<float>(hz.spread);
    a.xmid = static_cast<float>((hz.min + hz.max) / 2);
    a.xscale = static_cast<float>(hz.scale);
    a.ymin = static_cast<float>(vt.min);
    a.ymax = static_cast<float>(vt.max);
    a.yrange = static_cast<float>(vt.spread);
    a.ymid = static_cast<float>((vt.min + vt.max) / 2);
    a.yscale = static_cast<float>(vt.scale);
  }
  bottom = usable_height;
}

// Builds the whole picture. The fit comes first because everything after it converts metres to
// pixels with its result, and the camera glyph comes last so that it lies over the paths.
void TargetPlot::PaintTargetView(ui::Painter& p) {
  TargetsState& s = targets_state();
  const int w = image_.width(), h = image_.height();
  p.fill_rect(ui::Rect{0, 0, w, h}, kWhite);
  p.set_font(font());
  p.set_text_colour(kBlack);
  // Ranges are kept while zoomed in a flat view (the zoom box set them).
  if (view == 0 || !zoomed) fit_flat(p);
  if (view == 0) {
    // Orbit and reset change s.view, so the matrix is taken from it afresh before any point is
    // projected.
    s.projection = set_view_projection(s.view);
  } else {
    // Scales: the left and bottom lines and the range ends.
    p.set_pen(ui::Pen{kBlack, 1});
    p.line(ui::Point{left, 0}, ui::Point{left, usable_height});
    p.line(ui::Point{left, usable_height}, ui::Point{w, usable_height});
    char buf[32];
    const axpath& a = paths[0];
    const ui::Size t = p.text_extent("-9.99");
    std::snprintf(buf, sizeof buf, "%4.2f", static_cast<double>(a.ymax));
    // The labels at the top, bottom and right are held inside the image when the end of the range
    // lies close to its edge.
    p.text_at(ui::Point{0, std::max(0, v_to_y(a.ymax) - t.height / 2)}, buf);
    std::snprintf(buf, sizeof buf, "%4.2f", static_cast<double>(a.ymin));
    p.text_at(ui::Point{0, std::min(usable_height - t.height, v_to_y(a.ymin) - t.height / 2)}, buf);
    std::snprintf(buf, sizeof buf, "%4.2f", static_cast<double>(a.xmin));
    p.text_at(ui::Point{h_to_x(a.xmin), usable_height}, buf);
    std::snprintf(buf, sizeof buf, "%4.2f", static_cast<double>(a.xmax));
    p.text_at(ui::Point{std::min(w - t.width, h_to_x(a.xmax)), usable_height}, buf);
  }
  p.text(ui::Rect{left, 2, w - 4, 2 + p.text_extent(title).height}, title, ui::kAlignRight | ui::kSingleLine);
  const MoveSpan ms = move_span();
  // plot_segs 0 falls back to one step per frame.
  const double step = trace_step(s.plot_segs, ms.last - ms.first);
  for (const axpath& a : paths) draw_path(p, a, step);
  if (view != 0) {
    draw_rig_reach(p);
    if (targets_state().show_track != 0) DrawTrack(p);
  } else {
    draw_floor_grid(p);
  }
  if (view != 0 && preview) {
    p.set_pen(ui::Pen{kCentreGreen, 1});
    p.set_brush(ui::Brush{0, true});
    // Y runs across in the front view and up in the plan view; otherwise X runs across and Z up.
    // NearTransformCentre makes the same choice, and the two must stay alike for the drawn circle
    // to be the one that can be grabbed.
    const ui::Point c{h_to_x(view == 3 ? centre.y : centre.x), v_to_y(view == 1 ? centre.y : centre.z)};
    p.ellipse(ui::Rect{c.x - 10, c.y - 10, c.x + 10, c.y + 10});
    p.line(ui::Point{c.x - 4, c.y}, ui::Point{c.x + 4, c.y});
    p.line(ui::Point{c.x, c.y - 4}, ui::Point{c.x, c.y + 4});
  }
  draw_camera_glyph(p);
}

void TargetPlot::draw_path(ui::Painter& p, const axpath& a, double step) {
  if (a.shown != 1) return;
  p.set_pen(ui::Pen{a.colour, 1});
  if (flag(kFlagCurveType) == 1) (void)link::tio_select_bezier_path(0, a.axis);
  // A failed waypoint read ends the path here, before its curve is traced.
  if (!draw_waypoints(p, a)) return;
  ui::Point at;
  if (!trace_point(a, 0, step, at)) return;
  // While the 3D view is orbited only the waypoints are drawn.
  if (view == 0 && left_down_) return;
  bool pen_down = true;
  p.move_to(at);
  // The last step may pass the end of the move: the run holds its end there.
  for (int k = 1; (k - 1) * step < 1.0; ++k) {
    if (!trace_point(a, k, step, at)) {
      // In a flat view a missing point means a failed read, so the curve stops there.
      if (view != 0) return;
      pen_down = false;  // behind the eye: the line starts again at the next point in front
      continue;
    }
    if (pen_down) {
      p.line_to(at);
    } else {
      p.move_to(at);
      pen_down = true;
    }
  }
}

// Marks the path's waypoints, or in a flat view of a bezier move its knots and handles. Returns
// false when a read fails, which keeps draw_path from tracing the curve.
bool TargetPlot::draw_waypoints(ui::Painter& p, const axpath& a) {
  if (view != 0 && flag(kFlagCurveType) == 1) {
    // " Beziers ": the knots of the path's bezier points and their handles.
    const int w = image_.width();
    const auto inside = [&](ui::Point q) { return q.x > left && q.x < w && q.y > 0 && q.y < usable_height; };
    int count = 0;
    if (link::tio_select_bezier_path(0, a.axis) != 0 || link::tio_first_bezier_point() != 0) return false;
    // The points are counted by walking them, which moves the selection; BezierControl selects
    // afresh for each one.
    do ++count;
    while (link::tio_next_bezier_point() == 0);
    for (int i = 0; i < count; ++i) {
      double h = 0, v = 0;
      if (!BezierControl(a.axis, i, 1, h, v)) return false;
      const ui::Point k{h_to_x(h), v_to_y(v)};
      if (inside(k)) p.rectangle(ui::Rect{k.x - 1, k.y - 1, k.x + 2, k.y + 2});
      for (int c : {0, 2}) {
        // Control 0 leads into a knot and 2 leads out, so the first knot has no 0 and the last no
        // 2.
        if ((c == 0 && i == 0) || (c == 2 && i == count - 1) || !BezierControl(a.axis, i, c, h, v)) continue;
        const ui::Point q{h_to_x(h), v_to_y(v)};
        if (inside(q)) p.ellipse(ui::Rect{q.x - 2, q.y - 2, q.x + 2, q.y + 2});
      }
    }
    (void)link::tio_select_bezier_path(0, a.axis);
    return true;
  }
  const MoveSpan ms = move_span();
  const int n = editing::tio_waypoint_count();
  const int w = image_.width();
  for (int i = 0; i < n; ++i) {
    if (link::tio_get_point_v(i) != 0) return false;
    float frame = 0;
    if (link::tio_get_position_time(0, &frame) != 0) return false;
    // The waypoints are taken in time order, so those after the first one past the move's end are
    // left out.
    if (frame > ms.last) break;
    int inactive = 0;
    (void)link::tio_get_waypoint_active_v(&inactive);
    if (inactive == 1) continue;
    // Frames become normalised time: in a move from frame 0 with length 100, frame 25 gives 0.25.
    const float t = (frame - ms.first) / ms.length;
    if (view != 0) {
      ui::Point at;
      if (!screen_of(a.first_coordinate, a.second_coordinate, -1, t, at)) return false;
      if (at.x > left && at.x < w && at.y > 0 && at.y < usable_height) p.rectangle(ui::Rect{at.x - 1, at.y - 1, at.x + 2, at.y + 2});
      continue;
    }
    float td = 0;
    // In the 3D view a waypoint without a target distance is passed over, not treated as a
    // failure.
    if (link::tio_get_target_distance_v(&td) != 0 || is_blank_value(td)) continue;
    float v = 0, h = 0, d = 0;
    if (link::tio_get_tt_run_position(a.first_coordinate, t, &v) != 0 ||
        link::tio_get_tt_run_position(a.second_coordinate, t, &h) != 0 ||
        link::tio_get_tt_run_position(a.third_coordinate, t, &d) != 0)
      return false;
    ui::Point at, floor;
    if (!project(Vec3{h, d, v}, at)) continue;
    if (at.x >= 0 && at.x < w && at.y >= 0 && at.y < usable_height) p.rectangle(ui::Rect{at.x - 1, at.y - 1, at.x + 1, at.y + 1});
    // The drop line runs straight down to the floor at z 0 and is left out when its foot can't be
    // projected.
    if (targets_state().drop_lines && project(Vec3{h, d, 0}, floor)) {
      p.set_pen(ui::Pen{kGrey, 1, ui::PenStyle::Dot});
      p.line(at, floor);
      // The path's pen is put back for the next waypoint and for the curve, which draw_path draws
      // with the pen it finds.
      p.set_pen(ui::Pen{a.colour, 1});
    }
  }
  return true;
}

// Draws the track for two rig models: the course of model 9, in plan alone, and the straight track
// of model 1 in the three flat views. Other models draw nothing.
void TargetPlot::DrawTrack(ui::Painter& p) {
  const Rigdata& rig = engine::move_state().runprep.rig;
  const int model = rig.i32(rig::kModel);
  if (model == kRigCourse) {
    if (view == 1) draw_course(p);
    return;
  }
  if (model != 1) return;
  const int axis = rig.i32(rig::kAxisTrack);
  const auto& recs = shell::axis_tables().records;
  // The axis number comes from the rig data and is checked against the table before it is used as
  // an index.
  if (axis < 0 || static_cast<std::size_t>(axis) >= recs.size()) return;
  const double m = recs[static_cast<std::size_t>(axis)].min_limit / 100.0;
  const double l = recs[static_cast<std::size_t>(axis)].max_limit / 100.0;
  p.set_pen(ui::Pen{kBlack, 1});
  const auto seg = [&](double h0, double v0, double h1, double v1) {
    p.line(ui::Point{h_to_x(h0), v_to_y(v0)}, ui::Point{h_to_x(h1), v_to_y(v1)});
  };
  if (view == 1) {
    // Two rails, each 0.12 wide with edges at 0.3 and 0.42 from the middle, and a centre line,
    // from one axis limit to the other.
    for (double y : {-0.42, -0.3, 0.3, 0.42, 0.0}) seg(m, y, l, y);
    for (double x : {m, l}) {
      seg(x, -0.42, x, -0.3);
      seg(x, 0.3, x, 0.42);
    }
    // Sleepers every 0.6 m out from the origin each way.
    const int ahead = static_cast<int>((l + 0.3) / 0.6), behind = static_cast<int>(-(m - 0.3) / 0.6);
    // With a limit of 3 the count is (3 + 0.3) / 0.6 cut to 5, at 0.3, 0.9, 1.5, 2.1 and 2.7, so
    // the last one stays short of the track's end. A limit on the near side of the origin gives a
    // count of 0 or less, and no sleepers.
    for (int k = 0; k < ahead; ++k) seg(0.3 + 0.6 * k, -0.3, 0.3 + 0.6 * k, 0.3);
    for (int k = 0; k < behind; ++k) seg(-0.3 - 0.6 * k, -0.3, -0.3 - 0.6 * k, 0.3);
  } else if (view == 3) {
    for (double y : {-0.42, -0.3, 0.3, 0.42}) seg(y, 0, y, 0.2);
    for (double z : {0.0, 0.2}) {
      seg(-0.42, z, -0.3, z);
      seg(0.3, z, 0.42, z);
    }
    seg(-0.3, 0.075, 0.3, 0.075);
    seg(-0.3, 0.125, 0.3, 0.125);
  } else if (view == 2) {
    seg(m, 0, l, 0);
    seg(l, 0, l, 0.2);
    seg(l, 0.2, m, 0.2);
    seg(m, 0.2, m, 0);
  }
}

// The course as 100 points at s = 0, 0.01 .. 0.99 joined by lines.
void TargetPlot::draw_course(ui::Painter& p) {
  // Without a course function nothing is drawn, and a point it refuses ends the line at the last
  // good one.
  const auto& at = targets_state().course_point;
  if (!at) return;
  p.set_pen(ui::Pen{kBlack, 1});
  std::vector<ui::Point> pts;
  pts.reserve(kCourseSteps);
  for (int k = 0; k < kCourseSteps; ++k) {
    double x = 0, y = 0;
    if (!at(k / static_cast<double>(kCourseSteps), x, y)) break;
    pts.push_back(ui::Point{h_to_x(x), v_to_y(y)});
  }
  if (pts.size() >= 2) p.polyline(pts);
}

void TargetPlot::draw_floor_grid(ui::Painter& p) {
  p.set_pen(ui::Pen{kGrey, 1, ui::PenStyle::Dot});
  // A floor line is drawn just when both its ends can be projected; it is not clipped at the eye.
  const auto seg = [&](double x0, double y0, double x1, double y1) {
    ui::Point a, b;
    if (project(Vec3{x0, y0, 0}, a) && project(Vec3{x1, y1, 0}, b)) p.line(a, b);
  };
  // The arrow along +X and its letter lie at y 2.4, outside the grid, which runs from -2 to 2 in
  // both directions.
  seg(-1.8, 2.4, 1.5, 2.4);
  seg(1.2, 2.55, 1.5, 2.4);
  seg(1.2, 2.25, 1.5, 2.4);
  ui::Point xl;
  if (project(Vec3{1.8, 2.4, 0}, xl)) p.text(ui::Rect{xl.x - 5, xl.y - 5, xl.x + 5, xl.y + 5}, "X", ui::kAlignCentre | ui::kSingleLine);
  for (int k = -2; k <= 2; ++k) {
    seg(k, -2, k, 2);
    seg(-2, k, 2, k);
  }
}

void TargetPlot::draw_rig_reach(ui::Painter& p) {
  float a = 0, b = 0, wv = 0;
  // The three lengths give the two ends of the reach and its half width; if one can't be read,
  // nothing is drawn.
  if (link::tio_get_arm_length(13, &a) != 0 || link::tio_get_arm_length(14, &b) != 0 ||
      link::tio_get_arm_length(15, &wv) != 0)
    return;
  p.set_pen(ui::Pen{kGrey, 1, ui::PenStyle::Dot});
  if (view == 1) {
    const int wp = static_cast<int>(wv * paths[0].xscale);
    for (double y : {double{wv}, -double{wv}}) p.line(ui::Point{h_to_x(a), v_to_y(y)}, ui::Point{h_to_x(b), v_to_y(y)});
    // Caps bulge inward, from a towards b and from b towards a.
    const int dir = b >= a ? 1 : -1;
    for (const auto& [end, sign] : {std::pair{double{a}, dir}, std::pair{double{b}, -dir}}) {
      const int x = h_to_x(end);
      p.bezier(ui::Point{x, v_to_y(wv)}, ui::Point{x + sign * wp, v_to_y(wv)}, ui::Point{x + sign * wp, v_to_y(-wv)},
               ui::Point{x, v_to_y(-wv)});
    }
  } else if (view == 3) {
    p.line(ui::Point{h_to_x(-wv), v_to_y(0)}, ui::Point{h_to_x(wv), v_to_y(0)});
  } else if (view == 2) {
    p.line(ui::Point{h_to_x(a + wv), v_to_y(0)}, ui::Point{h_to_x(b - wv), v_to_y(0)});
  }
}

void TargetPlot::draw_glyph_at(ui::Painter& p, ui::Point cam, ui::Point targ, bool marker) {
  // Screen y grows downward, so the y difference is reversed to give the angle camera_glyph
  // expects: a target straight above the camera gives a quarter turn. With no target path the
  // glyph faces right.
  const double theta = paths[1].shown == 1 ? std::atan2(cam.y - targ.y, targ.x - cam.x) : 0.0;
  const auto g = camera_glyph(cam, theta);
  p.polygon(g);
  if (marker) {
    // This leaves the pen red, so a caller drawing another glyph must set its own pen again.
    p.set_pen(ui::Pen{kMarkerRed, 1});
    p.ellipse(ui::Rect{targ.x - 5, targ.y - 5, targ.x + 5, targ.y + 5});
    p.line(ui::Point{targ.x - 4, targ.y}, ui::Point{targ.x + 4, targ.y});
    p.line(ui::Point{targ.x, targ.y - 4}, ui::Point{targ.x, targ.y + 4});
  }
}

// Draws the camera where it stands now: from the live cart values when the carts flag is set,
// otherwise from the run at the current move time.
void TargetPlot::draw_camera_glyph(ui::Painter& p) {
  // The working copy: a paint must not wait on the controller for this flag.
  const bool carts = storage::settings_state().config.jobflags.flags[kFlagCarts] != 0;
  const MoveSpan ms = move_span();
  (void)ms;
  const float t = current_time();
  const axpath& cam = paths[0];
  const axpath& targ = paths[1];
  ui::Point c, g;
  const auto value = [&](int id, float* out) {
    if (carts) {
      *out = link::tio_get_cart_value(id);
      return true;
    }
    return link::tio_get_tt_run_position(id, t, out) == 0;
  };
  const auto screen = [&](const axpath& a, ui::Point& out) {
    float v = 0, h = 0, d = 0;
    if (!value(a.first_coordinate, &v) || !value(a.second_coordinate, &h)) return false;
    if (view == 0) return value(a.third_coordinate, &d) && project(Vec3{h, d, v}, out);
    out = ui::Point{h_to_x(h), v_to_y(v)};
    return true;
  };
  if (!screen(cam, c)) return;
  // With no target position the target is set on the camera, and atan2(0, 0) gives angle 0.
  if (!screen(targ, g)) g = c;
  p.set_pen(ui::Pen{kGlyphBlue, 1});
  p.set_brush(ui::Brush{0, true});
  draw_glyph_at(p, c, g, targ.shown == 1 && flag(kFlagTracking) != 2);
}

// Draws a mark by inverting pixels of the stored image, so that drawing the same mark again
// removes it and brings back the picture beneath. Callers must therefore remember just what they
// drew and where.
template <typename F>
void TargetPlot::invert(F&& mark) {
  // No picture has been painted yet, so there is nothing to mark.
  if (image_.width() <= 1) return;
  invert_onto(image_, mark);
  // Tells the next paint to put up the marked image without drawing the paths again, which keeps
  // drags quick.
  overlay_only_ = true;
  invalidate();
}

// Forgets the live glyph without erasing it from the image; the next live update then draws a new
// one and does not invert the old.
void TargetPlot::ResetGlyph() {
  live_drawn = false;
  live_camera = live_target = ui::Point{-100, -100};
}

// Moves the live glyph to the present cart values. It inverts the old glyph away and the new one
// in, within one call, so the paths need not be drawn again as the rig moves.
void TargetPlot::DrawLiveCameraGlyph() {
  if (image_.width() <= 1) return;
  const axpath& cam = paths[0];
  const axpath& targ = paths[1];
  const auto screen = [&](const axpath& a, ui::Point& out) {
    const float v = link::tio_get_cart_value(a.first_coordinate), h = link::tio_get_cart_value(a.second_coordinate);
    if (view == 0) return project(Vec3{h, link::tio_get_cart_value(a.third_coordinate), v}, out);
    out = ui::Point{h_to_x(h), v_to_y(v)};
    return true;
  };
  ui::Point c, g;
  if (!screen(cam, c)) return;
  if (!screen(targ, g)) g = c;
  // A glyph that hasn't moved is left alone, which spares a repaint.
  if (live_drawn && c == live_camera && g == live_target) return;
  const bool marker = targ.shown == 1 && flag(kFlagTracking) != 2;
  const ui::Point old_c = live_camera, old_g = live_target;
  const bool had = live_drawn;
  invert([&](ui::Painter& bp) {
    bp.set_pen(ui::Pen{kGlyphBlue, 1});
    if (had) draw_glyph_at(bp, old_c, old_g, marker);
    // The pen may be red from the old glyph's marker, so it is set again for the new body.
    bp.set_pen(ui::Pen{kGlyphBlue, 1});
    draw_glyph_at(bp, c, g, marker);
  });
  live_camera = c;
  live_target = g;
  live_glyph = camera_glyph(c, targ.shown == 1 ? std::atan2(c.y - g.y, g.x - c.x) : 0.0);
  live_drawn = true;
}

// ---- Mouse

void TargetPlot::on_wheel(const ui::WheelEvent& e) {
  e.consumed = true;
  WheelZoomView(e.delta);
}

// Sends a mouse event to the action for the current mode. Press starts an action and stores its
// reference values, Move continues it while the left button is held, and Release ends it. Alt with
// the left button goes to the orbit in whichever mode is set, and the flat views ignore that.
void TargetPlot::on_mouse(const ui::MouseEvent& e) {
  const int mode = graph_state().graph_mode;
  const bool shift = (e.modifiers & ui::kModShift) != 0;
  const bool ctrl = (e.modifiers & ui::kModControl) != 0;
  const bool alt = (e.modifiers & ui::kModAlt) != 0;
  const int x = e.pos.x, y = e.pos.y;
  e.consumed = true;
  ui::MouseButton button = e.button;
  // Ctrl with the left button stands in for the middle one. left_down_ stays false then, so the
  // moves and the release that follow are ignored.
  if (button == ui::MouseButton::Left && ctrl && e.action == ui::MouseAction::Press) button = ui::MouseButton::Middle;
  const bool flat = view != 0;
  switch (e.action) {
    case ui::MouseAction::Press:
      if (button == ui::MouseButton::Left) {
        left_down_ = true;
        ResetGlyph();
        orbit_ref_ = e.pos;
        if (alt) return;
        // A press in another mode ends the transform preview, so its centre circle goes with the
        // next full paint.
        if (mode != kModeTransform) preview = false;
        if (mode == kModeZoom) {
          if (flat) BeginZoomBox(x, y);
        } else if (mode == kModeEdit && flat) {
          // The undo step is saved before the drag starts, so that it holds the move as it was.
          undo(kUndoEditGraph);
          BeginTargetEdit(x, y);
        } else if (mode == kModeSlope && flat && flag(kFlagCurveType) == 1 && !adjustment_active()) {
          undo(kUndoEditBezier);
          BeginTargetHandleDrag(x, y);
        } else if (mode == kModeTransform && flat) {
          undo(kUndoEditGraph);
          BeginTargetEdit(x, y);
          // Once the centre is on screen, a press on it will move the whole move and a press
          // elsewhere will turn it. Without a preview the press starts one instead.
          if (preview) {
            near_centre = NearTransformCentre(x, y);
          } else {
            start_preview();
          }
        }
      } else if (button == ui::MouseButton::Right && flat) {
        if (mode == kModeEdit) {
          undo(kUndoInsertLine);
          shell::inform_box("Function is as yet un-implemented.");
        } else if (mode == kModeSlope) {
          undo(kUndoResetBezier);
          ResetBezierPath(x, y);
        } else if (mode == kModeTransform) {
          start_preview();
        }
      } else if (button == ui::MouseButton::Middle && flat) {
        if (mode == kModeEdit) {
          undo(kUndoDeleteWaypoint);
          BlankTargetWaypoint(x, y);
        } else if (mode == kModeSlope) {
          undo(kUndoEditBezier);
          ResetBezierKnot(x, y);
        } else if (mode == kModeTransform) {
          leave_transform();
        }
      }
      return;
    case ui::MouseAction::Move:
      if (!left_down_) return;
      if (alt || (mode == kModeZoom && !flat)) {
        OrbitView(x, y);
      } else if (mode == kModeZoom) {
        DragZoomBox(x, y);
      } else if (mode == kModeEdit && flat) {
        if (adjustment_active())
          DragTransformMove(x, y, shift);
        else
          DragTargetPoint(x, y, shift);
      } else if (mode == kModeSlope && flat && flag(kFlagCurveType) == 1) {
        DragTargetHandle(x, y);
      } else if (mode == kModeTransform && flat) {
        if (near_centre)
          DragTransformMove(x, y, false);
        else
          DragTransformRotate(x, y, shift);
      }
      return;
    case ui::MouseAction::Release:
      if (button != ui::MouseButton::Left || !left_down_) return;
      // Cleared before the repaint below, because draw_path leaves out the 3D curves while it is
      // set.
      left_down_ = false;
      if (alt || (mode == kModeZoom && !flat)) {
        OrbitView(x, y);
        Repaint();
      } else if (mode == kModeZoom) {
        EndZoomBox(x, y);
      } else if (mode == kModeEdit && flat) {
        if (adjustment_active())
          DragTransformMove(x, y, shift);
        else
          EndTargetPointDrag(x, y, shift);
        // Without a waypoint and with editing_ false, a later stray call can draw a marker but not
        // change the move.
        edit_waypoint_ = -1;
        editing_ = false;
      } else if (mode == kModeSlope && flat && flag(kFlagCurveType) == 1 && !adjustment_active()) {
        EndTargetHandleDrag(x, y, shift);
      } else if (mode == kModeTransform) {
        editing_ = false;
      }
      return;
    case ui::MouseAction::DoubleClick:
      if (button != ui::MouseButton::Left) return;
      // In Transform a flat view's double click takes the transform back
      // to no change; the 3D view's puts its camera back; any view is fitted
      // to the move again.
      if (mode == kModeTransform && flat) {
        find_centre();
        preview = false;
        transform_switch(kTransformReset);
        // The move is back where it was in every view: each is drawn again
        // from the run, not from the paths traced while it was turned.
        zoomed = false;
        redraw_all();
        return;
      }
      if (!flat) {
        // The 3D view goes back to the eye, look-at and focal length it
        // started with, whatever orbit and zoom came since.
        TargetsState& s = targets_state();
        s.view = view_record{};
        s.projection = set_view_projection(s.view);
      }
      zoomed = false;
      Repaint();
      return;
    default: return;
  }
}

// Finds the waypoint nearest to a pixel over the shown paths, and its path. Inactive and blank
// points are passed over, and both results are -1 when none is near enough.
int TargetPlot::ClosestTargetWaypoint(int x, int y, int* path_out) {
  const int n = editing::tio_waypoint_count();
  double best_all = 1e6 + 1;
  int best_point = -1, best_path = -1;
  for (const axpath& a : paths) {
    if (a.shown != 1) continue;
    double best = 1e8;
    int point = -1;
    for (int i = 0; i < n; ++i) {
      if (link::tio_get_point_v(i) != 0) break;
      int inactive = 0;
      (void)link::tio_get_waypoint_active_v(&inactive);
      if (inactive == 1) continue;
      float v = 0, h = 0;
      if (link::tio_get_tt_position(a.first_coordinate, &v) != 0 ||
          link::tio_get_tt_position(a.second_coordinate, &h) != 0 || is_blank_value(v) || is_blank_value(h))
        continue;
      const double dx = h_to_x(h) - x, dy = v_to_y(v) - y;
      const double d = dx * dx + dy * dy;
      if (d < best) {
        best = d;
        point = i;
      }
    }
    // Distances are squared pixels, so 1e6 means 1000 pixels. On a tie the later path wins, the
    // target before the camera, whereas within a path the earlier point is kept.
    if (point >= 0 && best <= 1e6 && best <= best_all) {
      best_all = best;
      best_point = point;
      best_path = a.axis;
    }
  }
  if (path_out != nullptr) *path_out = best_path;
  return best_point;
}

void TargetPlot::BeginTargetEdit(int x, int y) {
  // A press on the labels left of the axis counts as a press on the axis itself.
  x = std::max(x, left);
  int path_found = -1;
  edit_waypoint_ = ClosestTargetWaypoint(x, y, &path_found);
  if (path_found < 0) log_error("Error, get closest waypoint returned a NULL path %d\n", 0);
  // The path falls back to 0 so that it stays a valid index; edit_waypoint_ is then -1, which
  // keeps the drag from writing.
  edit_path_ = std::max(path_found, 0);
  press_ = now_ = ui::Point{x, y};
  // Set by a move, so that a click without motion does not shift the waypoint to the pixel it was
  // clicked on.
  pending_ = false;
  editing_ = true;
  // Whole-move drags work from the adjustment and centre at the press, so repeated moves give the
  // total travel and don't pile up.
  press_adjust_ = read_adjust();
  press_centre_ = centre;
}

void TargetPlot::DragTargetPoint(int x, int y, bool shift) {
  now_ = ui::Point{x, y};
  // Lets the call below write the point, so the waypoint follows the mouse during the drag and the
  // release has nothing further to write.
  pending_ = true;
  EndTargetPointDrag(x, y, shift);
}

void TargetPlot::EndTargetPointDrag(int x, int y, bool shift) {
  now_ = ui::Point{x, y};
  // With Shift held, with no waypoint found, or at a release whose last move was already written,
  // just the marker is drawn and the move stays as it is.
  if (!pending_ || shift || edit_waypoint_ < 0) {
    // Only a marker where the point would go.
    invert([&](ui::Painter& bp) {
      if (mark_shown_) bp.rectangle(ui::Rect{mark_at_.x - 2, mark_at_.y - 2, mark_at_.x + 2, mark_at_.y + 2});
      bp.rectangle(ui::Rect{x - 2, y - 2, x + 2, y + 2});
    });
    mark_at_ = now_;
    mark_shown_ = true;
    return;
  }
  pending_ = false;
  const axpath& a = paths[static_cast<std::size_t>(edit_path_)];
  const float hv = static_cast<float>(x_to_h(x)), vv = static_cast<float>(y_to_v(y));
  // The waypoint is selected before the two edits below, which name a coordinate but no point.
  if (link::tio_get_point_v(edit_waypoint_) != 0) return;
  (void)link::tio_edit_tt_point(a.first_coordinate, vv);
  (void)link::tio_edit_tt_point(a.second_coordinate, hv);
  recalculate_and_repaint();
}

bool TargetPlot::NearTransformCentre(int x, int y) const {
  if (view == 0) return false;
  const int cx = h_to_x(view == 3 ? centre.y : centre.x), cy = v_to_y(view == 1 ? centre.y : centre.z);
  const double dx = x - cx, dy = y - cy;
  // Within ten pixels, the radius of the circle drawn around the centre.
  return dx * dx + dy * dy < 100.0;
}

void TargetPlot::write_adjust(bool azimuth_too) {
  (void)azimuth_too;
  (void)link::tio_set_flag(kFlagAdjust, 0);
  (void)link::tio_set_flag(kFlagAdjust, 1);
  // The job is marked as changed before the run is worked out again and the views are drawn from
  // it.
  jobs::set_job_modified();
  recalculate_and_repaint();
}

// Moves the whole move by the mouse's travel since the press, along the two axes this view shows.
// With Shift it turns the move instead, by the angle swept about the origin.
void TargetPlot::DragTransformMove(int x, int y, bool shift) {
  now_ = ui::Point{x, y};
  if (!editing_) {
    invert([&](ui::Painter& bp) { bp.rectangle(ui::Rect{x - 1, y - 1, x + 1, y + 1}); });
    return;
  }
  const double ph = x_to_h(press_.x), pv = y_to_v(press_.y), ch = x_to_h(x), cv = y_to_v(y);
  (void)link::tio_select_scaling_set(kAdjustSet);
  if (!shift) {
    const axpath& a = paths[0];
    double off[3] = {press_adjust_.x, press_adjust_.y, press_adjust_.z};
    double cen[3] = {press_centre_.x, press_centre_.y, press_centre_.z};
    // The camera ids taken modulo 3 give 0, 1 or 2 for X, Y or Z, which index the offsets. In the
    // plan view an offset x of 0.5 dragged from 2 to 3 metres becomes 1.5, and z is unchanged.
    const int hc = a.second_coordinate % 3, vc = a.first_coordinate % 3;
    off[hc] += ch - ph;
    off[vc] += cv - pv;
    cen[hc] += ch - ph;
    cen[vc] += cv - pv;
    // The centre travels with the move, so its circle stays on the same part of the path.
    centre = Vec3{cen[0], cen[1], cen[2]};
    for (int k = 0; k < 3; ++k) (void)link::tio_set_scaling_vector(k, static_cast<float>(off[k]));
  } else {
    // Both angles are taken about the origin of the view's coordinates, and the difference is
    // added to the azimuth at the press.
    const double az = press_adjust_.azimuth + (std::atan2(cv, ch) - std::atan2(pv, ph)) * kDegPerRad;
    (void)link::tio_set_scaling_vector(3, static_cast<float>(az));
  }
  write_adjust(shift);
}

void TargetPlot::DragTransformRotate(int x, int y, bool shift) {
  // The azimuth turns the move about the vertical, which just the plan view looks along.
  if (view != 1) return;
  now_ = ui::Point{x, y};
  const double az = swept_azimuth(press_adjust_.azimuth, centre.x, centre.y, x_to_h(press_.x), y_to_v(press_.y),
                                  x_to_h(x), y_to_v(y));
  // The azimuth is reckoned from the press, but the offsets start from the adjustment in force
  // now, since that decides which point of the move lies under the centre.
  const MoveAdjust nowa = read_adjust();
  const MoveAdjust out = rotate_about_centre(nowa, centre.x, centre.y, az, shift);
  if (shift)
    log_info("Azi is by %4.3f xadj %4.3f yadj %4.3f centre %4.3f\n", out.azimuth, out.x, out.y, centre.x);
  (void)link::tio_select_scaling_set(kAdjustSet);
  (void)link::tio_set_scaling_vector(0, static_cast<float>(out.x));
  (void)link::tio_set_scaling_vector(1, static_cast<float>(out.y));
  (void)link::tio_set_scaling_vector(2, static_cast<float>(out.z));
  (void)link::tio_set_scaling_vector(3, static_cast<float>(out.azimuth));
  write_adjust(true);
}

// Takes the middle of the fitted range in the two coordinates this view shows; the third becomes
// 0. A zoom box doesn't change xmid and ymid, so the centre remains that of the last fit.
void TargetPlot::find_centre() {
  // The centre of the paths' ranges, the up path left out.
  double sx = 0, sy = 0, sz = 0;
  int n = 0;
  for (const axpath& a : paths) {
    if (a.axis == 2 || a.shown != 1) continue;
    const double hmid = a.xmid, vmid = a.ymid;
    if (view == 1) { sx += hmid; sy += vmid; }
    if (view == 2) { sx += hmid; sz += vmid; }
    if (view == 3) { sy += hmid; sz += vmid; }
    ++n;
  }
  // With no camera or target path shown the earlier centre is kept, which also avoids dividing by
  // 0.
  if (n > 0) centre = Vec3{sx / n, sy / n, sz / n};
}

// Shows the centre and switches the transform on. The adjustment is read after the switch, so that
// a drag starts from the values in force then.
void TargetPlot::start_preview() {
  find_centre();
  preview = true;
  transform_switch(1);
  press_adjust_ = read_adjust();
  press_centre_ = centre;
  Repaint();
}

// Unlike a double click in this mode, which asks for a reset, this calls transform_off and draws
// this view again without its centre circle.
void TargetPlot::leave_transform() {
  preview = false;
  transform_off();
  Repaint();
}

void TargetPlot::recalculate_and_repaint() {
  (void)link::tio_precalc();
  // The paths are drawn from the run, so it must be worked out before the views read it;
  // redraw_all also drops the positions traced from the old run.
  redraw_all();
}

// Takes a waypoint out of one path by blanking the two coordinates this view shows. The fit and
// the nearest-point search pass over blank values, so the point no longer counts there.
void TargetPlot::BlankTargetWaypoint(int x, int y) {
  int path_found = -1;
  const int n = ClosestTargetWaypoint(std::max(x, left), y, &path_found);
  if (n < 0 || path_found < 0) return;
  // The move's ends keep their points, as the axis graphs keep them.
  if (n == 0 || n == editing::tio_waypoint_count() - 1) {
    log_error("Not deleting the waypoint as the it was first/last\n");
    return;
  }
  if (link::tio_get_point_v(n) != 0) return;
  const axpath& a = paths[static_cast<std::size_t>(path_found)];
  (void)link::tio_edit_tt_point(a.first_coordinate, blank_float());
  (void)link::tio_edit_tt_point(a.second_coordinate, blank_float());
  recalculate_and_repaint();
}

void TargetPlot::ResetBezierPath(int x, int y) {
  int path_found = -1;
  (void)ClosestTargetWaypoint(std::max(x, left), y, &path_found);
  if (path_found < 0) return;
  (void)link::tio_select_bezier_path(0, path_found);
  (void)link::tio_mark_bezier_changed();
  recalculate_and_repaint();
}

void TargetPlot::ResetBezierKnot(int x, int y) {
  int path_found = -1;
  const int n = ClosestTargetWaypoint(std::max(x, left), y, &path_found);
  if (n < 0 || path_found < 0) return;
  (void)link::tio_select_bezier_path(0, path_found);
  // The waypoint's number is used as the bezier point's number, with the path selected first.
  if (link::tio_select_bezier_point(n) == 0) (void)link::tio_reset_bezier_point();
  Repaint();
}

// ---- Tangent edits of the 3D bezier paths

bool TargetPlot::BezierControl(int which, int i, int c, double& h, double& v) const {
  const axpath& a = paths[static_cast<std::size_t>(std::clamp(which, 0, kTargetPaths - 1))];
  float hv = 0, vv = 0;
  if (link::tio_select_bezier_path(0, which) != 0 || link::tio_select_bezier_point(i) != 0 ||
      link::tio_select_control_point(c) != 0 || link::tio_get_control_point(a.second_coordinate, &hv) != 0 ||
      link::tio_get_control_point(a.first_coordinate, &vv) != 0 || is_blank_value(hv) || is_blank_value(vv))
    return false;
  h = hv;
  v = vv;
  return true;
}

// Works like ClosestTargetWaypoint but measures to the handles, and also tells which one was
// nearest. Paths without bezier points are passed over.
int TargetPlot::ClosestTargetHandle(int x, int y, int* handle, int* path_out) {
  double best_all = 1e6 + 1;
  int best_point = -1, best_path = -1, best_handle = 2;
  for (const axpath& a : paths) {
    if (a.shown != 1) continue;
    if (link::tio_select_bezier_path(0, a.axis) != 0 || link::tio_first_bezier_point() != 0) continue;
    int count = 0;
    do ++count;
    while (link::tio_next_bezier_point() == 0);
    double best = 1e8;
    int point = -1, which = 2;
    for (int i = 0; i < count; ++i) {
      for (int c : {0, 2}) {
        // The outer handles of the first and last knot lead nowhere and can't be grabbed.
        if ((c == 0 && i == 0) || (c == 2 && i == count - 1)) continue;
        double h = 0, v = 0;
        if (!BezierControl(a.axis, i, c, h, v)) continue;
        const double dx = h_to_x(h) - x, dy = v_to_y(v) - y;
        const double d = dx * dx + dy * dy;
        if (d < best) {
          best = d;
          point = i;
          which = c;
        }
      }
    }
    if (point >= 0 && best <= 1e6 && best <= best_all) {
      best_all = best;
      best_point = point;
      best_path = a.axis;
      best_handle = which;
    }
  }
  if (handle != nullptr) *handle = best_handle;
  if (path_out != nullptr) *path_out = best_path;
  return best_point;
}

void TargetPlot::BeginTargetHandleDrag(int x, int y) {
  // Stays -1 until everything the drag needs has been read, so that after a failed start
  // DragTargetHandle and EndTargetHandleDrag do nothing.
  hpoint_ = -1;
  hband_.shown = false;
  x = std::max(x, left);
  int c = 2, found = -1;
  const int i = ClosestTargetHandle(x, y, &c, &found);
  if (i < 0) return;  // nothing near: the press is ignored
  double oh = 0, ov = 0;
  // 2 - c names the handle on the other side: 0 gives 2 and 2 gives 0.
  if (!BezierControl(found, i, 1, knot_h_, knot_v_) || !BezierControl(found, i, c, handle_h_, handle_v_) ||
      !BezierControl(found, i, 2 - c, oh, ov))
    return;
  (void)link::tio_select_bezier_point(i);
  // The angle and magnitude at the press are kept, because the release applies its change relative
  // to them.
  if (link::tio_get_view_angle(view, &angle0_) != 0 || engine::getbezmag(&mag0_) != 0) return;
  hpoint_ = i;
  hpath_ = found;
  hcp_ = c;
  hpress_ = ui::Point{x, y};
  hband_.begin(ui::Point{h_to_x(knot_h_), v_to_y(knot_v_)}, ui::Point{h_to_x(handle_h_), v_to_y(handle_v_)},
               ui::Point{h_to_x(oh), v_to_y(ov)});
}

// The band is inverted onto the image; with erase_only the one on screen is removed and no new one
// drawn.
void TargetPlot::handle_band(ui::Point n, bool erase_only) {
  invert([&](ui::Painter& bp) { hband_.move(bp, n, erase_only); });
}

void TargetPlot::DragTargetHandle(int x, int y) {
  if (hpoint_ < 0) return;
  const ui::Point n{x, y};
  // Too sharp a turn is just logged; the band still follows the mouse. The bezier itself does not
  // change until the release.
  if (hband_.turns_past(n, 0.8)) log_info("Turning a bezier segment too much !!! \n");
  handle_band(n);
}

void TargetPlot::EndTargetHandleDrag(int x, int y, bool shift) {
  if (hpoint_ < 0) return;
  const int i = hpoint_;
  // Cleared before any return below, so the drag is over whatever follows.
  hpoint_ = -1;
  // Shift, or a release too close to the press to count as a drag, calls the edit off and takes
  // the band away.
  if (shift || !dragged_from(hpress_, x, y)) {
    if (hband_.shown) handle_band(hband_.at, true);
    return;
  }
  const double nh = x_to_h(x), nv = y_to_v(y);
  // Angle from the old handle to the new one, about the knot. With the knot at (0, 0), the handle
  // at (1, 0) and a release at (0, 2), the turn is a quarter circle and the ratio below is 2.
  double turn = std::atan2(nv - knot_v_, nh - knot_h_) - std::atan2(handle_v_ - knot_v_, handle_h_ - knot_h_);
  turn = std::fmod(turn, 2 * std::numbers::pi);
  const double old_len = std::hypot(handle_h_ - knot_h_, handle_v_ - knot_v_);
  double ratio = 1;
  // A handle lying on its knot has no length to compare with, so the magnitude is kept and just
  // the angle changes.
  if (old_len == 0) {
    log_info("Warning zero magnitude!! bez control point\n");
  } else {
    ratio = std::hypot(nh - knot_h_, nv - knot_v_) / old_len;
  }
  // Path and point are selected again, because other reads may have moved the selection since the
  // press.
  if (link::tio_select_bezier_path(0, hpath_) != 0 || link::tio_select_bezier_point(i) != 0) return;
  (void)link::tio_set_view_angle(view, static_cast<float>(angle0_ + turn));
  (void)link::tio_set_bezier_magnitude(static_cast<float>(ratio * mag0_));
  jobs::set_job_modified();
  recalculate_and_repaint();
}

void TargetPlot::BeginZoomBox(int x, int y) {
  press_ = box_end_ = ui::Point{x, y};
  // The box gets the proportions of the plotting area, so the part it encloses fills the view
  // without changing shape.
  box_aspect_ = usable_height > 0 ? static_cast<double>(image_.width() - left) / usable_height : 1.0;
  box_shown_ = false;
}

void TargetPlot::DragZoomBox(int x, int y) {
  (void)y;
  // The height follows from the width and the mouse's own y is ignored: with an aspect of 2, a
  // press at (100, 100) dragged to x 200 ends at y 150. A drag to the left runs upward.
  const ui::Point end{x, press_.y + static_cast<int>((x - press_.x) / box_aspect_)};
  const ui::Point old = box_end_;
  const bool had = box_shown_;
  invert([&](ui::Painter& bp) {
    // Drawing the last box again removes it before the new one goes in.
    if (had) bp.rectangle(ui::Rect{std::min(press_.x, old.x), std::min(press_.y, old.y), std::max(press_.x, old.x), std::max(press_.y, old.y)});
    bp.rectangle(ui::Rect{std::min(press_.x, end.x), std::min(press_.y, end.y), std::max(press_.x, end.x), std::max(press_.y, end.y)});
  });
  box_end_ = end;
  box_shown_ = true;
}

void TargetPlot::EndZoomBox(int x, int y) {
  (void)y;
  const ui::Point end{x, press_.y + static_cast<int>((x - press_.x) / box_aspect_)};
  // Too small a box is taken as a click: the box on screen is erased and the ranges stay.
  if (std::abs(end.x - press_.x) < kMinZoomBox || std::abs(end.y - press_.y) < kMinZoomBox) {
    if (box_shown_) {
      const ui::Point old = box_end_;
      invert([&](ui::Painter& bp) {
        bp.rectangle(ui::Rect{std::min(press_.x, old.x), std::min(press_.y, old.y), std::max(press_.x, old.x), std::max(press_.y, old.y)});
      });
      box_shown_ = false;
    }
    return;
  }
  // The edges are put in order by zoom_box_range, so the box may be drawn in either direction.
  const AxisFit hz = zoom_box_range(x_to_h(press_.x), x_to_h(end.x));
  AxisFit vt = zoom_box_range(y_to_v(press_.y), y_to_v(end.y));
  vt.scale = usable_height / vt.spread * 0.9;
  for (axpath& a : paths) {
    a.xmin = static_cast<float>(hz.min);
    a.xmax = static_cast<float>(hz.max);
    a.xrange = static_cast<float>(hz.spread);
    // Both axes take the vertical scale, so a metre stays equally long across and up.
    a.xscale = static_cast<float>(vt.scale);
    a.ymin = static_cast<float>(vt.min);
    a.ymax = static_cast<float>(vt.max);
    a.yrange = static_cast<float>(vt.spread);
    a.yscale = static_cast<float>(vt.scale);
  }
  // Set before the repaint, which would otherwise fit the ranges to the move again and lose the
  // box.
  zoomed = true;
  Repaint();
}

void TargetPlot::OrbitView(int x, int y) {
  if (view != 0) return;
  TargetsState& s = targets_state();
  bool moved = false;
  // Each direction steps by itself once it has travelled ten pixels, and its reference moves just
  // then, so slow travel adds up: moves of 4, 4 and 4 pixels make one step of 12. The elevation
  // and bearing are applied to the shared view.
  if (std::abs(y - orbit_ref_.y) >= kOrbitStepPixels) {
    orbit_elevation(s.view, y - orbit_ref_.y);
    orbit_ref_.y = y;
    moved = true;
  }
  if (std::abs(x - orbit_ref_.x) >= kOrbitStepPixels) {
    orbit_azimuth(s.view, x - orbit_ref_.x);
    orbit_ref_.x = x;
    moved = true;
  }
  // The projection is rebuilt and the view drawn just when a step was made, not at each mouse
  // event.
  if (moved) {
    s.projection = set_view_projection(s.view);
    Repaint();
  }
}

void TargetPlot::WheelZoomView(int delta) {
  TargetsState& s = targets_state();
  s.view.focal = wheel_focal(s.view.focal, delta);
  s.projection = set_view_projection(s.view);
  Repaint();
}

}  // namespace tavix::graphs
