/*
 * Shows and edits the speed profiles of the camera and the target, curves of progress against time
 * that live in the engine. The create function builds a frame with a mode box, buttons and two
 * plots, and shared state owns the plots. A plot keeps no copy of its curve: it reads the points
 * from the engine on each redraw and writes edits back. Mouse events go by graph mode to a begin,
 * drag and end sequence or to a single edit. The engine works on a current path, point and control
 * point, so these must be selected, in that order, before a read or write.
 */
#include "operator/editing/graphs/speed_profile_window.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/log.h"
#include "operator/editing/graphs/handle_band.h"
#include "operator/editing/graphs/graph_frame.h"
#include "operator/editing/graphs/mouse_help_bar.h"
#include "operator/editing/graphs/plot_geometry.h"
#include "operator/link/engine_api.h"
#include "operator/moveengine/bezier_edit.h"
#include "operator/shell/messages.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/radio_box.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/controls.h"

namespace tavix::graphs {

namespace {

constexpr ui::Colour kWhite = ui::rgb(255, 255, 255), kBlack = ui::rgb(0, 0, 0);
constexpr int kUndoDeleteWaypoint = 18, kUndoInsertWaypoint = 19, kUndoEditGraph = 20, kUndoEditBezier = 22,
              kUndoResetBezier = 23;
// 0.8 is the cosine of about 37 degrees.
constexpr double kMostTurn = 0.8;  // the cosine past which a handle turn is logged
constexpr int kUpdateHandles = 0x10;  // a knot write makes the engine recompute the path's handles

// A flag that can't be read counts as 0, so profile type falls back to the Bezier form and the
// target to not locked.
int flag(int n) {
  int v = 0;
  return link::tio_get_flag(n, &v) == 0 ? v : 0;
}
// Without a save_undo hook the edit goes ahead with no undo state saved.
void undo(int action) {
  if (graph_services().save_undo) graph_services().save_undo(action);
}

// The place of a text in the row is the label index that on_speed_profile_mode passes on.
struct HelpRow {
  int mode;
  const char* text[3];
};
constexpr HelpRow kHelp[] = {
    {kModeZoom, {"L - Zoom (All)", "M - Remove Graph", "R - Flip Screen"}},
    {kModeEdit, {"L - Move Waypoint", "M - Delete Waypoint", "R - Add Waypoint"}},
    {kModeSlope, {"L - Move Control", "M - Reset Point", "R - Reset Path"}},
};

struct Parts : GraphFrame {
  shell::CTavixWnd* host = nullptr;
  widgets::CRadioBox mode_box;
  widgets::CPushButton timelock_button, copy_button;
};
// Null until create_speed_profile_window fills it and again after a reset, so code that can run
// outside that span tests it first.
std::unique_ptr<Parts>& parts() {
  static std::unique_ptr<Parts> p;
  return p;
}

// The layout is always for two plots, and shown plots take the rectangles in turn, so a lone
// target moves up to the first one. With a 3 pixel border in 300 x 200 it gets {3, 3, 297, 97} and
// the lower half stays empty.
void place_plots() {
  if (!parts() || !parts()->inner) return;
  SpeedProfileState& s = speed_profile_state();
  const ui::Size inner = parts()->inner->client_size();
  const std::vector<ui::Rect> rects = plot_rects(2, inner.width, inner.height, kBorderWidth);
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

void repaint_all() {
  for (auto& p : speed_profile_state().plots) {
    if (p && p->IsShown()) p->Repaint();
  }
}

// A repaint of the window draws the plots again (once the paint is over).
void inner_paint(void*, ui::Painter& p) {
  if (p.beneath_children_only()) return;
  for (auto& plot : speed_profile_state().plots) {
    if (plot && plot->IsShown()) plot->invalidate();
  }
}
// The texts are derived from the current mode on each paint.
void help_paint(void*, ui::Painter&) { on_speed_profile_mode(graph_state().graph_mode); }

}  // namespace

SpeedProfileState& speed_profile_state() {
  static SpeedProfileState s;
  return s;
}

// This does not touch the created field of the graphical, and new plots are made only for one
// whose created is 0. Until the window is created again the functions that test parts() return
// early.
void reset_speed_profile_state() {
  parts().reset();
  speed_profile_state().plots = {};
  speed_profile_state() = SpeedProfileState{};
}

// A mode without a row in kHelp leaves the labels as they are.
void on_speed_profile_mode(int mode) {
  if (!parts()) return;
  for (const HelpRow& r : kHelp) {
    if (r.mode != mode) continue;
    for (int i = 0; i < 3; ++i) {
      set_mouse_button_help(parts()->help_labels, i, r.text[i]);
    }
  }
}

// Mode and help are set here as well as through the box, so the state is right even when the box
// has not been created yet.
void select_speed_profile_first_mode() {
  if (parts() && parts()->mode_box.created()) parts()->mode_box.SelectByName("Zoom");
  graph_state().graph_mode = kModeZoom;
  on_speed_profile_mode(kModeZoom);
}

// May be called again for a new size: the frame and controls go through their create calls with
// the result of make(), the plots are made once per graphical, and place_plots then fits the
// existing plots to the new inner window.
void create_speed_profile_window(shell::CTavixWnd& host, graphical& g, int width, int height, bool relayout) {
  SpeedProfileState& s = speed_profile_state();
  log_level(10, "Create and init the Speed Profiling graphics display with menu bar etc\n");
  if (!parts()) parts() = std::make_unique<Parts>();
  Parts& w = *parts();
  w.host = &host;
  host.graph_set = &g;
  const int u = widgets::window_metrics().row_height;
  const bool made = w.make();
  static constexpr const char* kModes[] = {"Zoom", "Edit Point", "Edit Control"};
  static constexpr int kModeValues[] = {kModeZoom, kModeEdit, kModeSlope};
  w.top->Create("Speed Profile Window", &host, ui::Rect{0, 0, width, u}, 0);
  w.mode_box.Create("", 3, kModes, kModeValues, &graph_state().graph_mode, ui::Rect{0, 0, 15 * u, u}, w.top.get(), 0,
                    made);
  w.mode_box.SetOnSelect([](int v) {
    graph_state().graph_mode = v;
    on_speed_profile_mode(v);
  });
  w.timelock_button.Create("Timelock", ui::Rect{15 * u, 0, 19 * u, u}, w.top.get(), w.top->NextControlId(), made);
  w.timelock_button.SetOnClick([](ui::Window*, int) { on_timelock(); });
  w.copy_button.Create("Cam -> Targ", ui::Rect{19 * u + 1, 0, 23 * u + 1, u}, w.top.get(), w.top->NextControlId(),
                       made);
  w.copy_button.SetOnClick([](ui::Window*, int) { on_copy_camera_profile(); });
  if (!made) {
    widgets::CTavixToolTip tips;
    static constexpr const char* kTips[] = {"Zoom graph selection", "Add, Edit or delete waypoints",
                                            "Adjust slope handles when available"};
    for (int i = 0; i < w.mode_box.count() && i < 3; ++i) tips.AddControlTip(w.mode_box.button(i), kTips[i]);
    tips.AddControlTip(w.timelock_button, "Adjust the profile to match entered keyframes");
    tips.AddControlTip(w.copy_button, "Copy the camera profile onto the target");
  }
  w.lay_out(host, {width, height, u, "Mouse Help(shift functions) ->", help_paint, "Inner Speed Profiling Graphics ",
                   inner_paint, &g, "Speed Profiling"});
  // created guards against a second pair of plots, which would replace the ones that g.first_plot
  // and the links point to.
  if (g.created == 0 && !relayout) {
    g.created = 1;
    g.plots = 2;
    static constexpr const char* kTitles[] = {" Camera", "Target"};
    static constexpr ui::Colour kColours[] = {ui::rgb(0, 20, 200), ui::rgb(196, 0, 0)};
    for (int i = 0; i < 2; ++i) {
      auto p = std::make_unique<SpeedProfilePlot>();
      // index is more than a position: it also selects the path in the engine, 0 for the camera
      // and 1 for the target.
      p->index = i;
      p->colour = kColours[i];
      p->Setup(kTitles[i], kPlotSpeedProfile, i, 1, w.inner.get());
      p->set_font(widgets::window_metrics().dialog_font);
      s.plots[static_cast<std::size_t>(i)] = std::move(p);
    }
    // These links are plain pointers. The plots array owns both objects, so the links hold only as
    // long as the array keeps them.
    s.plots[0]->next = s.plots[1].get();
    s.plots[1]->previous = s.plots[0].get();
    s.graphs.first_plot = s.plots[0].get();
    g.first_plot = s.graphs.first_plot;
    on_speed_profile_mode(kModeZoom);
  }
  place_plots();
}

// Placing comes first because it hides and shows the plots by their current setting, and the
// repaint then draws the shown ones at their new size.
void show_speed_profiles() {
  place_plots();
  repaint_all();
}

// Profile type 2 is refused before the engine is asked. When the rebuild fails, its code is shown
// and the plots are not redrawn.
void on_timelock() {
  if (flag(kFlagProfileType) == 2) {
    shell::inform_box("Timelock is currently non-operative\n when in fairings profile\n");
    return;
  }
  if (const link::Status s = link::tio_rebuild_profiles(); s != 0) {
    shell::error_box("Time lock failed code %d \n Not in Bezier Curve?", s);
    return;
  }
  repaint_all();
}

void on_copy_camera_profile() {
  (void)link::tio_velcopy();
  // The copy lands on the target, so the camera plot needs no redraw. The pointer is null while no
  // plots have been made.
  SpeedProfilePlot* target = speed_profile_state().plots[1].get();
  if (target != nullptr && target->IsShown()) target->Repaint();
}

// ---- One plot

void SpeedProfilePlot::Repaint() {
  // Clearing overlay_only_ asks for the curve to be drawn anew from the engine, where a drag only
  // shows the old image with a band on it.
  overlay_only_ = false;
  invalidate();
  update_now();
}

// The plot leaves a text's width at the left and a line at the bottom for
// its scales; time runs left to right and progress bottom to top.
int SpeedProfilePlot::t_to_x(double t) const {
  // Four pixels stay free at the right, and a width of at least 1 keeps x_to_t from dividing by
  // zero. With an image 344 wide and left at 40, w is 300 and t = 0.5 gives x = 190.
  const int w = std::max(image_.width() - left - 4, 1);
  return left + static_cast<int>(t * w);
}
int SpeedProfilePlot::p_to_y(double p) const {
  // Four pixels stay free at the top. With bottom at 184, h is 180, so p = 1 gives y = 4 and p =
  // 0.25 gives y = 139.
  const int h = std::max(bottom - 4, 1);
  return bottom - static_cast<int>(p * h);
}
// The result is not held to 0 .. 1: a position left of the scale line gives a negative time, so
// callers limit the mouse position or the result.
double SpeedProfilePlot::x_to_t(int x) const {
  const int w = std::max(image_.width() - left - 4, 1);
  return static_cast<double>(x - left) / w;
}
double SpeedProfilePlot::y_to_p(int y) const {
  const int h = std::max(bottom - 4, 1);
  return static_cast<double>(bottom - y) / h;
}

// Counts by stepping through the engine's points, which moves its current point. A caller must
// select its own point again afterwards. A path that can't be selected or has no first point
// counts as 0.
int SpeedProfilePlot::KnotCount() const {
  if (link::tio_select_bezier_path(kVelocityPathKind, index) != 0) return 0;
  if (link::tio_first_bezier_point() != 0) return 0;
  int n = 1;
  while (link::tio_next_bezier_point() == 0) ++n;
  return n;
}

// Control point 1 is the knot itself; its value 0 is time and value 1 is progress. On failure t
// and p keep what they held, and on success point i stays selected.
bool SpeedProfilePlot::Knot(int i, double& t, double& p) const {
  float x = 0, y = 0;
  if (link::tio_select_bezier_path(kVelocityPathKind, index) != 0 || link::tio_select_bezier_point(i) != 0 ||
      link::tio_select_control_point(1) != 0 || link::tio_get_control_point(0, &x) != 0 ||
      link::tio_get_control_point(1, &y) != 0)
    return false;
  t = x;
  p = y;
  return true;
}

void SpeedProfilePlot::on_paint(ui::Painter& p) {
  // After a fresh drawing the old band is no longer on the image, so the next band() must not
  // invert its place again.
  if (paint_bitmap(p, client_size(), image_, overlay_only_, [&](ui::Painter& bp) { DrawVelocityPath(bp); }))
    band_shown_ = false;
}

// The margins are set from the text size before anything is mapped, since t_to_x and p_to_y depend
// on left and bottom. The mouse methods use the same values later, so they match what was last
// drawn.
void SpeedProfilePlot::DrawVelocityPath(ui::Painter& p) {
  const int w = image_.width(), h = image_.height();
  p.fill_rect(ui::Rect{0, 0, w, h}, kWhite);
  p.set_font(font());
  p.set_text_colour(kBlack);
  const ui::Size t = p.text_extent("9999");
  left = t.width + 2;
  bottom = h - t.height;
  p.set_pen(ui::Pen{kBlack, 1});
  p.line(ui::Point{left, 0}, ui::Point{left, bottom});
  p.line(ui::Point{left, bottom}, ui::Point{w, bottom});
  p.text(ui::Rect{left, 2, w - 4, 2 + t.height}, title, ui::kAlignRight | ui::kSingleLine);
  // Ten frame labels along the bottom, the move's frames.
  const MoveSpan ms = move_span();
  for (int k = 0; k <= 10; ++k) {
    // The frame is cut to a whole number: for a move from 0 to 99 the middle label reads 49.
    const std::string label = std::to_string(static_cast<int>(ms.first + (ms.last - ms.first) * k / 10));
    // Moves a label near the right edge to the left so that its text is not cut off.
    const int x = std::min(t_to_x(k / 10.0), w - p.text_extent(label).width);
    p.text_at(ui::Point{x, bottom}, label);
  }
  // A plot whose path is not shown still gets its scales, labels and title.
  if (shown != 1) return;
  p.set_pen(ui::Pen{colour, 1});
  p.set_brush(ui::Brush{0, true});
  const bool bezier_form = flag(kFlagProfileType) == 0;
  if (link::tio_select_bezier_path(kVelocityPathKind, index) != 0 || link::tio_first_bezier_point() != 0) return;
  // Each point: incoming handle, knot, outgoing handle, in screen terms.
  std::vector<std::array<ui::Point, 3>> points;
  do {
    std::array<ui::Point, 3> cp{};
    bool ok = true;
    for (int c = 0; c < 3 && ok; ++c) {
      float x = 0, y = 0;
      ok = link::tio_select_control_point(c) == 0 && link::tio_get_control_point(0, &x) == 0 &&
           link::tio_get_control_point(1, &y) == 0;
      cp[static_cast<std::size_t>(c)] = ui::Point{t_to_x(x), p_to_y(y)};
    }
    // A failed read ends the list, but the points read so far are still drawn.
    if (!ok) break;
    points.push_back(cp);
  } while (link::tio_next_bezier_point() == 0);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const ui::Point k = points[i][1];
    p.rectangle(ui::Rect{k.x - 2, k.y - 2, k.x + 2, k.y + 2});
    // The first point has no segment before it and the last none after it, so those handles are
    // left out. ClosestVelocityHandle skips the same two, which keeps undrawn handles from being
    // picked.
    if (i > 0) {
      p.line(k, points[i][0]);
      p.ellipse(ui::Rect{points[i][0].x - 2, points[i][0].y - 2, points[i][0].x + 2, points[i][0].y + 2});
    }
    if (i + 1 < points.size()) {
      p.line(k, points[i][2]);
      p.ellipse(ui::Rect{points[i][2].x - 2, points[i][2].y - 2, points[i][2].x + 2, points[i][2].y + 2});
      const ui::Point a = k, b = points[i][2], c = points[i + 1][0], d = points[i + 1][1];
      if (bezier_form) {
        p.bezier(a, b, c, d);
      } else {
        // Here the handles only give the end slopes. Handles at (10, 10) and (90, 10) between
        // knots (0, 0) and (100, 0) make the curve leave with slope 1 and arrive with slope -1.
        const auto pts = cubic_through(a, b, c, d);
        p.polyline(pts);
      }
    }
  }
}

// Compares squared pixel distances, so the start value of 1e6 is a reach of 1000 pixels. Of two
// equally near knots the earlier one wins, and -1 means none was found.
int SpeedProfilePlot::ClosestVelocityKnot(int x, int y) const {
  const int n = KnotCount();
  double best = 1e6;
  int found = -1;
  for (int i = 0; i < n; ++i) {
    double t = 0, p = 0;
    if (!Knot(i, t, p)) break;
    const double dx = t_to_x(t) - x, dy = p_to_y(p) - y;
    const double d = dx * dx + dy * dy;
    if (d < best || (found < 0 && d <= best)) {
      best = d;
      found = i;
    }
  }
  return found;
}

void SpeedProfilePlot::band(ui::Point at, bool erase_only) {
  // An image this small has not been drawn yet, so there is nothing to put a band on.
  if (image_.width() <= 1) return;
  // Inverting the same pixels twice restores them. The old square is therefore drawn once more to
  // remove it before the new one goes on, and band_at_ must always name the square now on the
  // image.
  invert_onto(image_, [&](ui::Painter& bp) {
    if (band_shown_) bp.rectangle(ui::Rect{band_at_.x - 2, band_at_.y - 2, band_at_.x + 2, band_at_.y + 2});
    if (!erase_only) bp.rectangle(ui::Rect{at.x - 2, at.y - 2, at.x + 2, at.y + 2});
  });
  band_at_ = at;
  band_shown_ = !erase_only;
  overlay_only_ = true;
  invalidate();
}

// Picks the knot and fixes the limits for the whole drag, so DragKnot need not ask the engine for
// neighbours on each mouse move.
void SpeedProfilePlot::BeginKnotDrag(int x, int y) {
  x = std::max(x, left);
  sel_ = shown == 1 ? ClosestVelocityKnot(x, y) : -1;
  if (sel_ < 0) return;  // nothing near: the press is ignored
  const int n = KnotCount();
  first_ = sel_ == 0;
  last_ = sel_ == n - 1;
  double t = 0, p = 0;
  (void)Knot(sel_, t, p);
  // Both limits start at the knot's own x and are replaced only where a neighbour can be read.
  // This must come before the neighbour reads, which overwrite t.
  left_limit_ = right_limit_ = t_to_x(t);
  if (sel_ > 0 && Knot(sel_ - 1, t, p)) left_limit_ = t_to_x(t);
  if (sel_ + 1 < n && Knot(sel_ + 1, t, p)) right_limit_ = t_to_x(t);
  band_shown_ = false;
}

void SpeedProfilePlot::DragKnot(int x, int y) {
  if (sel_ < 0) return;
  // A knot stops one pixel short of its neighbours; the ends keep their times.
  x = std::clamp(x, left_limit_ + 1, std::max(left_limit_ + 1, right_limit_ - 1));
  // The end knots move only in progress; their x is put back to the ends of the time scale
  // whatever the clamp gave.
  if (first_) x = t_to_x(0);
  if (last_) x = t_to_x(1);
  band(ui::Point{x, y});
}

// Only here does a knot drag reach the engine; until then just the band moved. Shift held at the
// release drops the drag and removes the band.
void SpeedProfilePlot::EndKnotDrag(int x, int y, bool shift) {
  if (sel_ < 0) return;
  const int n = sel_;
  sel_ = -1;
  if (shift) {
    if (band_shown_) band(band_at_, true);
    return;
  }
  // The inner max keeps the upper bound from falling below the lower, which std::clamp does not
  // allow. With neighbours at 100 and 101 both bounds become 101.
  x = std::clamp(x, left_limit_ + 1, std::max(left_limit_ + 1, right_limit_ - 1));
  double t = std::clamp(x_to_t(x), 0.0, 1.0);
  // The ends are written as exactly 0 and 1, free of any error from the way through pixels.
  if (first_) t = 0;
  if (last_) t = 1;
  const double p = std::clamp(y_to_p(y), 0.0, 1.0);
  // The two writes that follow act on the current control point, so nothing is written unless all
  // three selections succeed.
  if (link::tio_select_bezier_path(kVelocityPathKind, index) != 0 || link::tio_select_bezier_point(n) != 0 ||
      link::tio_select_control_point(1) != 0)
    return;
  (void)link::tio_set_bezier_point(1 | kUpdateHandles, static_cast<float>(p));
  (void)link::tio_set_bezier_point(0 | kUpdateHandles, static_cast<float>(t));
  (void)link::tio_precalc();
  RedrawChain();
  Repaint();
}

void SpeedProfilePlot::InsertVelocityPoint(int x, int y) {
  x = std::max(x, left);
  const double t = x_to_t(x), p = y_to_p(y);
  const int n = KnotCount();
  // Starts at the last knot, so a time past all knots still goes in ahead of the end. With knots
  // at 0, 0.4 and 1, a press at 0.5 stops at index 2.
  int before = n - 1;
  for (int i = 0; i < n; ++i) {
    double kt = 0, kp = 0;
    if (Knot(i, kt, kp) && kt >= t) {
      before = i;
      break;
    }
  }
  // KnotCount and Knot have moved the engine's selection, so it is set again here. After the
  // insertion no point is selected anew: the writes below rely on the new one being current.
  if (link::tio_select_bezier_path(kVelocityPathKind, index) != 0 || link::tio_select_bezier_point(before) != 0 ||
      link::tio_insert_bezier_point(kVelocityPathKind) != 0) {
    log_error("Velocity Point insertion failed\n");
    Repaint();
    return;
  }
  (void)link::tio_select_control_point(1);
  (void)link::tio_set_bezier_point(0 | kUpdateHandles, static_cast<float>(t));
  (void)link::tio_set_bezier_point(1 | kUpdateHandles, static_cast<float>(p));
  Repaint();
}

void SpeedProfilePlot::DeleteVelocityPoint(int x, int y) {
  const int n = ClosestVelocityKnot(std::max(x, left), y);
  if (n < 0) return;
  // The end knots hold the start and end of the profile and are kept; the attempt is only logged.
  if (n == 0 || n == KnotCount() - 1) {
    log_error("Not deleting the waypoint as the it was first/last\n");
    return;
  }
  if (link::tio_select_bezier_path(kVelocityPathKind, index) == 0 && link::tio_select_bezier_point(n) == 0)
    (void)link::tio_delete_bezier_point();
  Repaint();
}

// Works on the whole path, so the mouse position is not used.
void SpeedProfilePlot::ResetBezierPath(int, int) {
  (void)link::tio_select_bezier_path(kVelocityPathKind, index);
  // A locked target is refused before the recalculation, which runs only in the other branch.
  if (index == 1 && flag(kFlagProfilesLocked) != 0) {
    shell::error_box("Can't reset the locked path\n");
  } else if (const link::Status s = link::tio_velcalcs_quiet(); s != 0) {
    shell::error_box("Restting velocity path failed %d\n", s);
  }
  (void)link::tio_precalc();
  RedrawChain();
}

// Handle c is 0 for the incoming handle, 1 for the knot and 2 for the outgoing one. As with Knot,
// the outputs change only on success and point i stays selected.
bool SpeedProfilePlot::Control(int i, int c, double& t, double& p) const {
  float x = 0, y = 0;
  if (link::tio_select_bezier_path(kVelocityPathKind, index) != 0 || link::tio_select_bezier_point(i) != 0 ||
      link::tio_select_control_point(c) != 0 || link::tio_get_control_point(0, &x) != 0 ||
      link::tio_get_control_point(1, &y) != 0)
    return false;
  t = x;
  p = y;
  return true;
}

// *handle is written only together with a found point, so the caller's value stands when the
// result is -1. A failed read ends the search with the best handle so far. A path of one knot has
// no handle to find.
int SpeedProfilePlot::ClosestVelocityHandle(int x, int y, int* handle) const {
  const int n = KnotCount();
  double best = 100000000.0;
  int found = -1;
  for (int i = 0; i < n; ++i) {
    for (int c : {0, 2}) {
      // The drawn handles: none into the first point, none out of the last.
      if ((c == 0 && i == 0) || (c == 2 && i == n - 1)) continue;
      double t = 0, p = 0;
      if (!Control(i, c, t, p)) return found;
      const double dx = t_to_x(t) - x, dy = p_to_y(p) - y;
      const double d = dx * dx + dy * dy;
      if (d < best) {
        best = d;
        found = i;
        *handle = c;
      }
    }
  }
  return found;
}

void SpeedProfilePlot::BeginHandleDrag(int x, int y) {
  x = std::max(x, left);
  // hsel_ stays -1 until every read below has succeeded, so after a failed start DragHandle and
  // EndHandleDrag do nothing.
  hsel_ = -1;
  hband_.shown = false;
  if (shown != 1) return;
  int c = 2;
  const int i = ClosestVelocityHandle(x, y, &c);
  if (i < 0) return;
  double ot = 0, op = 0;
  // 2 - c names the opposite handle: 0 gives 2 and 2 gives 0.
  if (!Control(i, 1, knot_t_, knot_p_) || !Control(i, c, handle_t_, handle_p_) || !Control(i, 2 - c, ot, op)) return;
  (void)link::tio_select_bezier_point(i);
  // Angle and magnitude at the press are the base for the release, which applies the turn and the
  // change of length to them and not to values changed meanwhile.
  if (link::tio_get_view_angle(1, &angle0_) != 0 || engine::getbezmag(&mag0_) != 0) return;
  hsel_ = i;
  hcp_ = c;
  hband_.begin(ui::Point{t_to_x(knot_t_), p_to_y(knot_p_)}, ui::Point{t_to_x(handle_t_), p_to_y(handle_p_)},
               ui::Point{t_to_x(ot), p_to_y(op)});
  press_px_ = ui::Point{x, y};
  const ui::Point k = hband_.knot, h = hband_.handle;
  length0_ = std::hypot(h.x - k.x, h.y - k.y);
  // Remembers the side on which the handle must stay. One exactly above or below its knot has no
  // side on screen, so the incoming handle counts as left and the outgoing as right.
  handle_left_ = h.x < k.x || (h.x == k.x && c == 0);
}

// Where the dragged handle goes for the mouse at (x, y): never across its
// knot, and in " Cubic Form " at its length from the press.
ui::Point SpeedProfilePlot::held_handle(int x, int y) const {
  const ui::Point k = hband_.knot;
  // With the knot at x = 100, a right-hand handle dragged to 90 is held at 101.
  x = handle_left_ ? std::min(x, k.x - 1) : std::max(x, k.x + 1);
  if (flag(kFlagProfileType) == 1) {
    // The length is taken once before x changes, so both parts scale alike. With length0_ 50, knot
    // (100, 100) and mouse (160, 180), len is 100 and the handle lands at (130, 140).
    const double len = std::hypot(x - k.x, y - k.y);
    if (len > 0) {
      x = k.x + static_cast<int>(std::lround((x - k.x) * length0_ / len));
      y = k.y + static_cast<int>(std::lround((y - k.y) * length0_ / len));
    }
  }
  return ui::Point{x, y};
}

// Changes the image only by inverting, so the curve beneath needs no redraw while the handle
// moves.
void SpeedProfilePlot::handle_band(ui::Point at, bool erase_only) {
  if (image_.width() <= 1) return;
  invert_onto(image_, [&](ui::Painter& bp) { hband_.move(bp, at, erase_only); });
  overlay_only_ = true;
  invalidate();
}

void SpeedProfilePlot::DragHandle(int x, int y) {
  if (hsel_ < 0) return;
  const ui::Point n = held_handle(x, y);
  // The turn from the press position: logged past the cosine limit, allowed.
  if (hband_.turns_past(n, kMostTurn)) log_level(2, "Turning Bezier Control point too much !\n");
  handle_band(n);
}

void SpeedProfilePlot::EndHandleDrag(int x, int y, bool shift) {
  if (hsel_ < 0) return;
  const int i = hsel_;
  hsel_ = -1;
  // A press and release with no real movement must not alter the curve, so it ends like a Shift
  // release.
  if (shift || !dragged_from(press_px_, x, y)) {
    if (hband_.shown) handle_band(hband_.at, true);
    return;
  }
  const ui::Point n = held_handle(x, y);
  const double nt = x_to_t(n.x), np = y_to_p(n.y);
  const double odx = handle_t_ - knot_t_, ody = handle_p_ - knot_p_;
  const double ndx = nt - knot_t_, ndy = np - knot_p_;
  // The angles are measured from the progress axis in time and progress, not in pixels, so the
  // plot's shape has no influence. A handle going from (0.1, 0) to (0.1, 0.1) turns from pi/2 to
  // pi/4, which adds pi/4 to the angle.
  const double turn = std::atan2(odx, ody) - std::atan2(ndx, ndy);
  const double old_len = std::hypot(odx, ody);
  // The magnitude scales with the handle's length: from (0.1, 0) to (0.1, 0.1) r is about 1.41. A
  // handle that had no length has nothing to compare with and takes 0.3.
  const double r = old_len == 0 ? 0.3 : std::hypot(ndx, ndy) / old_len;
  if (link::tio_select_bezier_path(kVelocityPathKind, index) != 0 || link::tio_select_bezier_point(i) != 0) return;
  (void)link::tio_set_view_angle(1, static_cast<float>(angle0_ + turn));
  // Writing the magnitude makes the engine work the handles out again from
  // the new angle; the other forms keep the press magnitude.
  (void)link::tio_set_bezier_magnitude(static_cast<float>(flag(kFlagProfileType) == 0 ? r * mag0_ : mag0_));
  (void)link::tio_precalc();
  RedrawChain();
  Repaint();
}

// Goes by the nearest knot, not the nearest handle, although it belongs to the mode that drags
// handles.
void SpeedProfilePlot::ResetBezierKnot(int x, int y) {
  const int n = ClosestVelocityKnot(std::max(x, left), y);
  if (n < 0) return;
  if (link::tio_select_bezier_path(kVelocityPathKind, index) == 0 && link::tio_select_bezier_point(n) == 0)
    (void)link::tio_reset_bezier_point();
  Repaint();
}

void SpeedProfilePlot::on_mouse(const ui::MouseEvent& e) {
  e.consumed = true;
  const int mode = graph_state().graph_mode;
  const bool shift = (e.modifiers & ui::kModShift) != 0;
  ui::MouseButton b = e.button;
  // Control with the left button stands in for the middle one, so it deletes a point in edit mode
  // and resets one in slope mode.
  if (b == ui::MouseButton::Left && (e.modifiers & ui::kModControl) != 0) b = ui::MouseButton::Middle;
  const int x = e.pos.x, y = e.pos.y;
  if (mode == kModeEdit) {
    if (e.action == ui::MouseAction::Press && b == ui::MouseButton::Left) {
      // Moves count as a drag only while left_down_ is set, so a move without a press on this plot
      // does nothing.
      left_down_ = true;
      // The undo state is saved before the edit starts, so that it holds the curve as it was.
      undo(kUndoEditGraph);
      BeginKnotDrag(x, y);
    } else if (e.action == ui::MouseAction::Move && left_down_) {
      DragKnot(x, y);
    } else if (e.action == ui::MouseAction::Release && b == ui::MouseButton::Left && left_down_) {
      left_down_ = false;
      EndKnotDrag(x, y, shift);
    } else if (e.action == ui::MouseAction::Press && b == ui::MouseButton::Right) {
      undo(kUndoInsertWaypoint);
      InsertVelocityPoint(x, y);
    } else if (e.action == ui::MouseAction::Press && b == ui::MouseButton::Middle) {
      undo(kUndoDeleteWaypoint);
      DeleteVelocityPoint(x, y);
    }
  } else if (mode == kModeSlope) {
    if (e.action == ui::MouseAction::Press && b == ui::MouseButton::Left) {
      left_down_ = true;
      undo(kUndoEditBezier);
      BeginHandleDrag(x, y);
    } else if (e.action == ui::MouseAction::Move && left_down_) {
      DragHandle(x, y);
    } else if (e.action == ui::MouseAction::Release && b == ui::MouseButton::Left && left_down_) {
      left_down_ = false;
      EndHandleDrag(x, y, shift);
    } else if (e.action == ui::MouseAction::Press && b == ui::MouseButton::Right) {
      undo(kUndoResetBezier);
      ResetBezierPath(x, y);
    } else if (e.action == ui::MouseAction::Press && b == ui::MouseButton::Middle) {
      undo(kUndoResetBezier);
      ResetBezierKnot(x, y);
    }
  }
}

}  // namespace tavix::graphs
