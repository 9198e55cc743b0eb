/*
 * Draws one of three setup tables (axis lookup, zoom or iris calibration) as points with the curve
 * through them, and writes a dragged point back through the table's source. The setup page stores
 * the kind and the sources in table_state(); FitTable copies the kind into the plot and takes the
 * ranges from the points, and on_paint derives the pixel scales from those ranges. Hit tests and
 * drags convert with these scales, so the order is fit, paint, then mouse input. No copy of the
 * points is kept: a fit, a paint and a hit test each read the source again.
 */
#include "operator/editing/graphs/table_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "operator/editing/graphs/graphics_window.h"
#include "operator/editing/graphs/handle_band.h"
#include "operator/editing/graphs/graph_frame.h"
#include "operator/editing/graphs/mouse_help_bar.h"
#include "operator/widgets/radio_box.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/controls.h"

namespace tavix::graphs {

namespace {

constexpr ui::Colour kWhite = ui::rgb(255, 255, 255), kBlack = ui::rgb(0, 0, 0);
constexpr ui::Colour kPathColour = ui::rgb(0, 140, 0);
constexpr int kCurveSteps = 200;
constexpr int kUndoEditGraph = 20;
// Indexed by table kind. An edit saves kUndoEditGraph on the press and the entry of this array on
// the release.
constexpr int kUndoTable[] = {49, 47, 48};  // "Edit Algo", "Edit Zoom", "Edit Iris"

struct Parts : GraphFrame {
  widgets::CRadioBox mode_box;
};
std::unique_ptr<Parts>& parts() {
  static std::unique_ptr<Parts> p;
  return p;
}

struct Letters {
  const char* x;
  const char* y;
  const char* title;
};
// Indexed by table kind, like kUndoTable and table_state().sources, so the three must keep the
// same order.
constexpr Letters kLetters[] = {{"Cntrl", "Axis", "Lookup"}, {"Zoom", "Foclen", "Zoom Calibration"}, {"Iris", "FStop", "Iris Calibration"}};

std::string format(const char* fmt, double v) {
  // 48 characters hold the longest finite float: a sign, 39 digits and, with "%4.3f", four more
  // make 44 and the terminator.
  char buf[48];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// Null for a kind outside 0 to 2 or a source without a read function. A non-null result can
// therefore be read at once, while value and write still have to be tested before a call.
const TableSource* source(int kind) {
  if (kind < 0 || kind > 2) return nullptr;
  const TableSource& s = table_state().sources[static_cast<std::size_t>(kind)];
  return s.read ? &s : nullptr;
}

// The table's usable points: up to the first blank x (or y).
int read_points(int kind, std::array<float, kTableMaxEntries>& x, std::array<float, kTableMaxEntries>& y) {
  // Blanks go in first so that entries the source leaves unfilled end the table instead of
  // counting as points at zero.
  x.fill(blank_float());
  y.fill(blank_float());
  const TableSource* s = source(kind);
  if (s == nullptr || !s->read(x, y)) return 0;
  int n = 0;
  const int cap = table_capacity(kind);
  while (n < cap && !is_blank_value(x[static_cast<std::size_t>(n)]) && !is_blank_value(y[static_cast<std::size_t>(n)])) ++n;
  return n;
}

}  // namespace

// A kind that is neither zoom nor iris gets the full 20, even an invalid one. The result must not
// exceed kTableMaxEntries, because it bounds loops over arrays of that size.
int table_capacity(int kind) { return kind == kTableZoom ? 12 : (kind == kTableIris ? 10 : kTableMaxEntries); }

float lookup_curve_value(const root::cseg* curve, float x) {
  if (curve == nullptr) {
    log_info("Z: No cseg found for input %4.3f \n", static_cast<double>(x));
    return 0.0f;
  }
  const root::cseg* last = curve;
  while (last->next != nullptr) last = last->next;
  // A curve may run downwards, so the ends are sorted before the clamp: with a start of 10 and an
  // end of 2, an x of 12 is held to 10 and an x of 1 to 2.
  const float lo = std::min(curve->start, last->end), hi = std::max(curve->start, last->end);
  x = std::clamp(x, lo, hi);
  const root::cseg* s = root::cseg_find(curve, nullptr, x);
  if (s == nullptr) {
    log_info("Z: No cseg found for input %4.3f \n", static_cast<double>(x));
    return 0.0f;
  }
  return static_cast<float>(root::cseg_eval(s, x));
}

// The table value is in display units and the lens model works in internal ones: with an internal
// scale of 2 and a display scale of 4, x = 10 is looked up as 5. The factor 1000 turns the model's
// metres into millimetres. On false, `out` is left untouched.
bool zoom_table_value(const root::LensModel& lens, float gate, float internal_scale, float display_scale, float x,
                      float& out) {
  if (display_scale == 0.0f || internal_scale == 0.0f) return false;
  const float fl = root::zpos2fl(x * internal_scale / display_scale, lens, gate);
  if (is_blank_value(fl) || !std::isfinite(fl)) return false;
  out = fl * 1000.0f;
  return true;
}

// Scales x as zoom_table_value does, but the f-stop goes out as the model gives it, with no change
// of unit.
bool iris_table_value(const root::LensModel& lens, float internal_scale, float display_scale, float x, float& out) {
  if (display_scale == 0.0f || internal_scale == 0.0f) return false;
  const float f = root::iris2fstop(x * internal_scale / display_scale, lens);
  if (is_blank_value(f) || !std::isfinite(f)) return false;
  out = f;
  return true;
}

TableState& table_state() {
  static TableState s;
  return s;
}

// The sources and the chosen kind are cleared too, so the table reads as empty until the sources
// are set again.
void reset_table_state() {
  parts().reset();
  TableState& s = table_state();
  s.plot.reset();
  s = TableState{};
}

// ---- The plot

int TablePlot::h_to_x(double v) const {
  const double span = xmax - xmin == 0 ? 1.0 : xmax - xmin;
  return static_cast<int>((v - xmin + 0.15 * span / 2) * xscale + left);
}
// Inverse of h_to_x up to the fraction cut off there: with the same numbers pixel 77 gives 37 / 50
// - 0.75 = -0.01, not 0.
double TablePlot::x_to_h(int x) const {
  const double span = xmax - xmin == 0 ? 1.0 : xmax - xmin;
  return (x - left) / (xscale == 0 ? 1.0 : xscale) - 0.075 * span + xmin;
}
int TablePlot::v_to_y(double v) const {
  PlotMapping m;
  m.ymax = ymax;
  m.yspan = ymax - ymin;
  m.ys = yscale;
  return value_to_y(m, v);
}
double TablePlot::y_to_v(int y) const {
  PlotMapping m;
  m.ymax = ymax;
  m.yspan = ymax - ymin;
  m.ys = yscale;
  return y_to_value(m, y);
}

// Takes the kind from table_state() and sets the ranges to the smallest and largest point, which
// also ends a zoom. A single point gives a range of no width, which the scale code treats as a
// span of 1. An invalid kind is logged and leaves the old ranges standing.
void TablePlot::FitTable() {
  kind = table_state().kind;
  if (kind < 0 || kind > 2) {
    log_info("Selected a table graph, but the graph to display was not set correctly %d shoud be 0, 1, or 2\n", kind);
    return;
  }
  std::array<float, kTableMaxEntries> x{}, y{};
  const int n = read_points(kind, x, y);
  float x0 = 1e38f, x1 = -1e38f, y0 = 1e38f, y1 = -1e38f;
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    x0 = std::min(x0, x[k]);
    x1 = std::max(x1, x[k]);
    y0 = std::min(y0, y[k]);
    y1 = std::max(y1, y[k]);
  }
  // Limits still at their start values mean that the table has no points; the plot then shows -1
  // to 1 on both axes.
  if (x0 == 1e38f) x0 = -1;
  if (x1 == -1e38f) x1 = 1;
  if (y0 == 1e38f) y0 = -1;
  if (y1 == -1e38f) y1 = 1;
  xmin = x0;
  xmax = x1;
  ymin = y0;
  ymax = y1;
  zoomed = false;
}

void TablePlot::Repaint() {
  invalidate();
  update_now();
}

template <typename F>
void TablePlot::invert(F&& mark_fn) {
  invert_onto(image_, mark_fn);
  invalidate();
}

// Draws the whole plot into image_ and copies it out. The scales are set here and nowhere else, so
// the coordinate functions give usable pixels only after a first paint. The ranges are used as
// they stand; fitting them is left to the callers.
void TablePlot::on_paint(ui::Painter& out) {
  const ui::Size sz = client_size();
  const int w = std::max(sz.width, 1), h = std::max(sz.height, 1);
  // The image is made anew only when the client size changes; the size is held to at least 1 by 1
  // for a collapsed window.
  if (image_.width() != w || image_.height() != h) image_ = ui::Image(w, h, kWhite);
  ui::Painter p(image_);
  p.set_font(font());
  p.set_pen(ui::Pen{kBlack, 1});
  p.set_brush(ui::Brush{kWhite});
  p.rectangle(ui::Rect{0, 0, w, h});
  area = ui::Rect{1, 1, w - 1, h - 1};
  mark_shown_ = band_shown_ = false;
  // Guards the kLetters index, since FitTable can leave an invalid kind in the plot.
  const int k = std::clamp(kind, 0, 2);
  title = kLetters[k].title;
  const int th = p.text_extent("0").height;
  bottom = area.bottom - th;
  const float yspan = ymax - ymin == 0 ? 1.0f : ymax - ymin;
  // yscale has to be set before the first v_to_y, and `left` before xscale, because the width of
  // the value labels decides how much room the curve gets.
  yscale = static_cast<float>(bottom / yspan * kFill);
  const std::string hi = format("%3.2f", ymax), lo = format("%3.2f", ymin);
  left = area.left + std::max(p.text_extent(hi).width, p.text_extent(lo).width) + 2;
  const float xspan = xmax - xmin == 0 ? 1.0f : xmax - xmin;
  xscale = static_cast<float>((area.right - area.left - left) / xspan * kFill);
  p.set_text_colour(kBlack);
  for (auto [text, v] : {std::pair{hi, ymax}, std::pair{lo, ymin}}) {
    const int y = v_to_y(v);
    p.text(ui::Rect{area.left, y - th / 2, left - 2, y - th / 2 + th}, text, ui::kAlignRight | ui::kSingleLine);
  }
  p.line(ui::Point{left, bottom}, ui::Point{area.right, bottom});
  for (float v : {xmin, xmax}) {
    const std::string t = format("%4.3f", v);
    p.text_at(ui::Point{h_to_x(v) - p.text_extent(t).width / 2, bottom + 1}, t);
  }
  p.text(area, title, ui::kAlignRight | ui::kSingleLine);
  p.text_at(ui::Point{left + 2, 1}, kLetters[k].y);
  p.text_at(ui::Point{area.right - p.text_extent(kLetters[k].x).width - 2, bottom - th}, kLetters[k].x);
  DrawTableCurve(p);
  out.draw_image(ui::Point{0, 0}, image_);
}

void TablePlot::DrawTablePoints(ui::Painter& p, const std::array<float, kTableMaxEntries>& x,
                                const std::array<float, kTableMaxEntries>& y) {
  if (kind < 0 || kind > 2) {
    log_info("Drawing waypoints for graph type %d not done yet\n", kind);
    return;
  }
  const int cap = table_capacity(kind);
  p.set_brush(ui::Brush{0, true});
  for (int i = 0; i < cap; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (is_blank_value(x[k]) || is_blank_value(y[k])) break;
    const int px = h_to_x(x[k]), py = v_to_y(y[k]);
    p.rectangle(ui::Rect{px - 2, py - 2, px + 3, py + 3});
  }
}

// The points are drawn before the test for a value function, so a table without a curve still
// shows its points.
void TablePlot::DrawTableCurve(ui::Painter& p) {
  if (path == nullptr || path->shown != 1) return;
  p.set_pen(ui::Pen{kPathColour, 1});
  std::array<float, kTableMaxEntries> x{}, y{};
  (void)read_points(kind, x, y);
  DrawTablePoints(p, x, y);
  const TableSource* s = source(kind);
  if (s == nullptr || !s->value) return;
  // The range is cut into 200 steps: 0 to 10 is sampled every 0.05. The loop tests the previous
  // position, and starting `prev` below xmin lets the first sample through.
  const double step = (xmax - xmin == 0 ? 1.0 : xmax - xmin) / kCurveSteps;
  // The curve runs one step past the right end.
  std::vector<ui::Point> run;
  // Ends the current stretch of curve. A position without a value leaves a gap instead of a line
  // across it, and a stretch of one point is not drawn.
  auto flush = [&] {
    if (run.size() > 1) p.polyline(run);
    run.clear();
  };
  for (double at = xmin, prev = xmin - 1; prev <= xmax; prev = at, at += step) {
    float v = 0;
    if (!s->value(static_cast<float>(at), v)) {
      flush();
      continue;
    }
    run.push_back(ui::Point{h_to_x(at), v_to_y(v)});
  }
  flush();
}

// Picks the entry nearest in x alone; the height of the press does not count. Leaves entry_ at -1
// for an empty table, which makes the later move and release do nothing to it.
void TablePlot::select_entry(ui::Point at) {
  entry_ = -1;
  std::array<float, kTableMaxEntries> x{}, y{};
  const int n = read_points(kind, x, y);
  if (n == 0) return;
  const float v = static_cast<float>(x_to_h(std::clamp(at.x, left, area.right)));
  int i = 1;
  if (n > 1) {
    // The first two points tell whether the column rises or falls. The walk stops at the first
    // entry at or beyond v, and the nearer of it and its predecessor wins, the lower index on a
    // tie. With x = 0, 10, 20 and v = 14 it stops at entry 2 and picks entry 1, as 4 is less than
    // 6.
    const bool rising = x[1] > x[0];
    while (i < n - 1 && (rising ? x[static_cast<std::size_t>(i)] < v : x[static_cast<std::size_t>(i)] > v)) ++i;
    const auto a = static_cast<std::size_t>(i - 1), b = static_cast<std::size_t>(i);
    entry_ = std::fabs(x[a] - v) <= std::fabs(x[b] - v) ? i - 1 : i;
  } else {
    entry_ = 0;
  }
  const auto e = static_cast<std::size_t>(entry_);
  mark(ui::Point{h_to_x(x[e]), v_to_y(y[e])});
}

void TablePlot::mark(ui::Point at) {
  const ui::Point old = mark_at_;
  const bool had = mark_shown_;
  invert([&](ui::Painter& p) {
    if (had) p.rectangle(ui::Rect{old.x - 2, old.y - 2, old.x + 3, old.y + 3});
    p.rectangle(ui::Rect{at.x - 2, at.y - 2, at.x + 3, at.y + 3});
  });
  mark_at_ = at;
  mark_shown_ = true;
}

// Writes the held entry at the release position, even when the mouse has not moved since the
// press. The undo step is saved before the write so that it holds the old table.
void TablePlot::apply_entry(ui::Point at) {
  if (entry_ < 0) return;
  const TableSource* s = source(kind);
  if (graph_services().save_undo) graph_services().save_undo(kUndoTable[std::clamp(kind, 0, 2)]);
  // The result can be ignored: the repaint below reads the table again, so a refused write shows
  // the values the source kept.
  if (s != nullptr && s->write) (void)s->write(entry_, static_cast<float>(x_to_h(at.x)), static_cast<float>(y_to_v(at.y)));
  entry_ = -1;
  Repaint();
}

void TablePlot::band_to(ui::Point at) {
  const ui::Point from = press_, old = band_end_;
  const bool had = band_shown_;
  auto rect = [](ui::Painter& p, ui::Point a, ui::Point b) {
    p.rectangle(ui::Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1});
  };
  invert([&](ui::Painter& p) {
    if (had) rect(p, from, old);
    rect(p, from, at);
  });
  band_end_ = at;
  band_shown_ = true;
}

// Pixel y grows downwards, so the larger y gives the lower value. All four limits are computed
// before one is stored, because the conversions use the ranges being replaced.
void TablePlot::zoom_band(ui::Point at) {
  const double x0 = x_to_h(std::min(press_.x, at.x)), x1 = x_to_h(std::max(press_.x, at.x));
  const double y0 = y_to_v(std::max(press_.y, at.y)), y1 = y_to_v(std::min(press_.y, at.y));
  if (!(x1 > x0) || !(y1 > y0)) return;  // a band with no width or height changes nothing
  xmin = static_cast<float>(x0);
  xmax = static_cast<float>(x1);
  ymin = static_cast<float>(y0);
  ymax = static_cast<float>(y1);
  zoomed = true;
  Repaint();
}

void TablePlot::on_mouse(const ui::MouseEvent& e) {
  const int mode = graph_state().graph_mode;
  // Moves pass whatever button they carry; left_down_ decides below whether they belong to a drag.
  if (e.button != ui::MouseButton::Left && e.action != ui::MouseAction::Move) return;
  switch (e.action) {
    case ui::MouseAction::Press:
      left_down_ = true;
      press_ = e.pos;
      band_shown_ = false;
      if (mode == kModeEdit) {
        if (graph_services().save_undo) graph_services().save_undo(kUndoEditGraph);
        select_entry(e.pos);
      }
      return;
    case ui::MouseAction::Move:
      if (!left_down_) return;
      if (mode == kModeZoom) {
        band_to(e.pos);
      } else if (mode == kModeEdit && entry_ >= 0) {
        mark(e.pos);
      }
      return;
    case ui::MouseAction::Release:
      if (!left_down_) return;
      left_down_ = false;
      if (mode == kModeZoom && band_shown_) {
        zoom_band(e.pos);
      } else if (mode == kModeEdit) {
        apply_entry(e.pos);
      }
      return;
    case ui::MouseAction::DoubleClick:
      // Returns to the full table in either mode.
      FitTable();
      Repaint();
      return;
    default: return;
  }
}

// ---- The window

void on_table_mode(int mode) {
  if (!parts()) return;
  const char* texts[3] = {"L - Zoom (All)", "M - ", "R - "};
  if (mode == kModeEdit) {
    texts[0] = "L - Move Point";
  }
  for (int i = 0; i < 3; ++i) {
    set_mouse_button_help(parts()->help_labels, i, texts[i]);
  }
}

void select_table_first_mode() {
  if (parts() && parts()->mode_box.created()) parts()->mode_box.SelectByName("Zoom");
  // Called directly so that the help is set even when the radio box has not been created.
  on_table_mode(kModeZoom);
}

// Builds the window on the first call and lays it out again on later ones. The plot is made once
// per graph set, and not during a relayout; an existing plot is only placed anew.
void create_table_graph_window(shell::CTavixWnd& host, graphical& g, int width, int height, bool relayout) {
  TableState& s = table_state();
  log_level(10, "Create and init the Table graphics display with menu bar etc\n");
  if (!parts()) parts() = std::make_unique<Parts>();
  Parts& w = *parts();
  host.graph_set = &g;
  const int u = widgets::window_metrics().row_height;
  const bool made = w.make();
  static constexpr const char* kModes[] = {"Zoom", "Edit Point"};
  static constexpr int kModeValues[] = {kModeZoom, kModeEdit};
  w.top->Create("Table Graphics Window", &host, ui::Rect{0, 0, width, u}, 0);
  w.mode_box.Create("", 2, kModes, kModeValues, &graph_state().graph_mode, ui::Rect{0, 0, 12 * u, u}, w.top.get(), 0,
                    made);
  w.mode_box.SetOnSelect([](int v) {
    graph_state().graph_mode = v;
    on_table_mode(v);
  });
  if (!made) {
    widgets::CTavixToolTip tips;
    static constexpr const char* kTips[] = {"Zoom graph selection", "Add, Edit or delete waypoints"};
    for (int i = 0; i < w.mode_box.count() && i < 2; ++i) tips.AddControlTip(w.mode_box.button(i), kTips[i]);
  }
  w.lay_out(host, {width, height, u, "Mouse Help (shift functions)->",
                   [](void*, ui::Painter&) { on_table_mode(graph_state().graph_mode); }, "Table Graphics ",
                   [](void*, ui::Painter& p) {
                     // A repaint of the inner window fits the table again (a zoom goes).
                     if (p.beneath_children_only()) return;
                     // The plot is looked up at paint time because on the first call it is created
                     // only after this layout. invalidate() is used rather than Repaint(), which
                     // would force an update from inside a paint handler.
                     if (TablePlot* t = table_state().plot.get()) {
                       t->FitTable();
                       t->invalidate();
                     }
                   },
                   nullptr, "Table"});
  if (g.created == 0 && !relayout) {
    g.created = 1;
    g.plots = 1;
    s.path = axpath{};
    s.path.shown = 1;
    s.path.colour = kPathColour;
    s.plot = std::make_unique<TablePlot>();
    s.plot->Setup("Table", kPlotTable, 0, 1, w.inner.get());
    // The plot keeps this pointer, so the path lives in the table state beside it and must not go
    // before the plot does.
    s.plot->SetPath(&s.path);
    s.plot->set_font(widgets::window_metrics().dialog_font);
    g.first_plot = s.plot.get();
    on_table_mode(kModeZoom);
  }
  if (s.plot) {
    const ui::Size inner = w.inner->client_size();
    const std::vector<ui::Rect> r = plot_rects(1, inner.width, inner.height, kBorderWidth);
    s.plot->Place(r[0]);
    s.plot->show();
  }
}

void show_table_plot() {
  TableState& s = table_state();
  if (!s.plot) return;
  // Fitted first, since this is where the plot picks up a newly chosen kind.
  s.plot->FitTable();
  s.plot->Repaint();
}

int show_table_graph(int kind) {
  // The kind must be stored before the switch, because the plot takes it from the table state when
  // it is fitted.
  table_state().kind = kind;
  return switch_display(9);
}

}  // namespace tavix::graphs
