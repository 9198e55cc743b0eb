/*
 * Shows and edits the engine's list of camera speed points in a graph window with a tool bar.
 * create_varicam_window builds or re-lays the widgets and the plot, and the bar's buttons and the
 * plot's mouse handler then change the list, have the engine recalculate and repaint. The snap
 * values, the plot and the widgets live in two static holders, so the handlers need no captures.
 * Walks of the list move the engine's current point, so each one starts again from
 * tio_first_point.
 */
#include "operator/editing/graphs/varicam_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "operator/editing/graphs/graph_frame.h"
#include "operator/editing/graphs/mouse_help_bar.h"
#include "operator/link/engine_api.h"
#include "operator/link/run_state_vars.h"
#include "operator/shell/messages.h"
#include "operator/widgets/num_but.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/radio_box.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/controls.h"

namespace tavix::graphs {

namespace {

constexpr ui::Colour kWhite = ui::rgb(255, 255, 255), kBlack = ui::rgb(0, 0, 0);
constexpr ui::Colour kPathColour = ui::rgb(0, 140, 0);
constexpr int kUndoResetVaricam = 25;
constexpr int kNotionalSpeed = 3, kNotionalTime = 5;
constexpr int kFlagCameraSpeed = 6;
// The time kind of a camera speed point's frame (0 and 3 are a waypoint's).
constexpr int kSpeedPointFrame = 1;  // 5 and above: the move varies with the camera's film frames

// A refused read gives 0, the same as a flag that is off.
int flag(int n) {
  int v = 0;
  return link::tio_get_flag(n, &v) == 0 ? v : 0;
}

// The descriptors stand before the number fields that are created from their addresses, so on
// destruction the fields go first.
struct Parts : GraphFrame {
  widgets::CRadioBox mode_box;
  widgets::NumericDesc frames_desc, speed_desc;
  widgets::CNumBut frames_field, speed_field;
  widgets::CPushButton add_button, timings_button;
};
// Null until create_varicam_window first runs and again after a reset, so the functions that can
// run without a window test it first.
std::unique_ptr<Parts>& parts() {
  static std::unique_ptr<Parts> p;
  return p;
}

// The descriptor keeps the address of `bound`, not its value, so the float must outlive the field;
// here both floats sit in the static varicam state.
void make_desc(widgets::NumericDesc& d, const char* label, int digits, int decimals, float* bound) {
  std::strcpy(d.label, label);
  d.number_type = widgets::kNumReal;
  d.digits = digits;
  d.decimals = decimals;
  d.allow_negative = 0;
  d.active_at_run_time = 1;
  d.value = bound;
  widgets::number_format(d);
}

struct SpeedPoint {
  float frame = 0, speed = 0;
};
// Copies the list out in engine order. A frame that cannot be read ends the walk and keeps the
// points gathered so far, while a point with a blank speed stays in for the caller to deal with.
std::vector<SpeedPoint> speed_points() {
  std::vector<SpeedPoint> out;
  if (link::tio_first_point(kSpeedPoints) != 0) return out;
  do {
    SpeedPoint p;
    if (link::tio_get_position_time(kSpeedPointFrame, &p.frame) != 0) break;
    (void)link::tio_get_notval(kNotionalSpeed, &p.speed);
    out.push_back(p);
  } while (link::tio_next_point(kSpeedPoints) == 0);
  return out;
}

}  // namespace

VaricamState& varicam_state() {
  static VaricamState s;
  return s;
}

void reset_varicam_state() {
  parts().reset();
  varicam_state().plot.reset();
  varicam_state() = VaricamState{};
}

// A mode without a row in the table leaves the help texts as they were.
void on_varicam_mode(int mode) {
  if (!parts()) return;
  struct Row {
    int mode;
    const char* text[3];
  };
  static constexpr Row kHelp[] = {
      {kModeZoom, {"L - Zoom (All)", "M - Remove Graph", "R - Flip Screen"}},
      {kModeEdit, {"L - Move Waypoint", "M - Delete Waypoint", "R - Add Waypoint"}},
      {kModeVaricamSlope, {"L - Alter Slope", "M - Reset Slope", "R - Reset Path"}},
  };
  for (const Row& r : kHelp) {
    if (r.mode != mode) continue;
    for (int i = 0; i < 3; ++i) {
      set_mouse_button_help(parts()->help_labels, i, r.text[i]);
    }
  }
}

// Runs for the first build and again for each new size. `made` is false only while the widgets are
// new, so descriptors and tips are set up once, but every position is worked out on each call.
// Widths are multiples of the row height: at 20 pixels the mode box covers 0 to 320, the two
// fields end at 480 and 640, and the buttons at 720 and 800.
void create_varicam_window(shell::CTavixWnd& host, graphical& g, int width, int height, bool relayout) {
  VaricamState& s = varicam_state();
  log_level(10, "Create and init the Variable Camera Speed graphics display with menu bar etc\n");
  if (!parts()) parts() = std::make_unique<Parts>();
  Parts& w = *parts();
  host.graph_set = &g;
  const int u = widgets::window_metrics().row_height;
  const bool made = w.make();
  if (!made) {
    make_desc(w.frames_desc, "Frames Snap", 4, 0, &s.frames_snap);
    make_desc(w.speed_desc, "Speed Snap", 3, 2, &s.speed_snap);
  }
  static constexpr const char* kModes[] = {"Zoom", "Edit Point", "Slope", "Mode"};
  static constexpr int kModeValues[] = {kModeZoom, kModeEdit, kModeVaricamSlope, kModeVaricamMode};
  w.top->Create("Varicam Graphics Window", &host, ui::Rect{0, 0, width, u}, 0);
  w.mode_box.Create("", 4, kModes, kModeValues, &graph_state().graph_mode, ui::Rect{0, 0, 16 * u, u}, w.top.get(), 0,
                    made);
  w.mode_box.SetOnSelect([](int v) {
    graph_state().graph_mode = v;
    on_varicam_mode(v);
  });
  w.frames_field.CreateFromField(ui::Rect{16 * u, 0, 24 * u, u}, w.top.get(), w.top->NextControlId(), &w.frames_desc);
  w.speed_field.CreateFromField(ui::Rect{24 * u, 0, 32 * u, u}, w.top.get(), w.top->NextControlId(), &w.speed_desc);
  w.add_button.Create("Add Point", ui::Rect{32 * u, 0, 36 * u, u}, w.top.get(), w.top->NextControlId(), made);
  w.add_button.SetOnClick([](ui::Window*, int) { add_varicam_point(); });
  w.timings_button.Create("Timings", ui::Rect{36 * u, 0, 40 * u, u}, w.top.get(), w.top->NextControlId(), made);
  w.timings_button.SetOnClick([](ui::Window*, int) { show_camera_speed_timings(); });
  if (!made) {
    widgets::CTavixToolTip tips;
    static constexpr const char* kTips[] = {"Zoom graph selection", "Add, Edit or delete waypoints",
                                            "Adjust slope handles when available", "Display Postion, Velocity or both"};
    for (int i = 0; i < w.mode_box.count() && i < 4; ++i) tips.AddControlTip(w.mode_box.button(i), kTips[i]);
    if (w.frames_field.created()) tips.AddControlTip(w.frames_field, "Snap edit adjustment to nearest multiple");
    if (w.speed_field.created()) tips.AddControlTip(w.speed_field, "Snap speed adjustment to nearest multiple");
    tips.AddControlTip(w.add_button, "Add a keyframe at the set snap values");
    tips.AddControlTip(w.timings_button, "Display data regarding timings of the move");
  }
  w.lay_out(host, {width, height, u, "Mouse Help (shift functions)->", nullptr, "Inner Varicam Graphics ", nullptr,
                   nullptr, "Variable Camera Speed"});
  // The plot is made once per graphical, and never on a relayout. The varicam state owns it; both
  // first_plot pointers only refer to it, so they must not be used after the state is reset.
  if (g.created == 0 && !relayout) {
    g.created = 1;
    g.plots = 1;
    s.plot = std::make_unique<VaricamPlot>();
    s.plot->Setup("Varicam", kPlotVaricam, 0, 1, w.inner.get());
    s.plot->set_font(widgets::window_metrics().dialog_font);
    s.graphs.first_plot = s.plot.get();
    g.first_plot = s.plot.get();
    on_varicam_mode(kModeZoom);
  }
  // The inner window's size is read after lay_out, which places that window, so the plot fills its
  // present area.
  if (s.plot) {
    const ui::Size inner = w.inner->client_size();
    const std::vector<ui::Rect> r = plot_rects(1, inner.width, inner.height, kBorderWidth);
    s.plot->Place(r[0]);
    s.plot->show();
  }
}

void select_varicam_mode(const char* name) {
  if (parts() && parts()->mode_box.created()) parts()->mode_box.SelectByName(name);
}

void add_varicam_point() {
  VaricamState& s = varicam_state();
  const float f = s.frames_snap, sp = s.speed_snap;
  // Zero is refused as well as blank, so this button cannot add a point at frame 0, nor, by the
  // next test, one with zero speed.
  if (is_blank_value(f) || f == 0.0f) {
    shell::error_box("Invalid frame snap value for adding a point");
    return;
  }
  if (is_blank_value(sp) || sp == 0.0f) {
    shell::error_box("Invalid speed snap value for adding a point");
    return;
  }
  // The walk stops at the first point not before F; past the last point
  // (or on an empty list) the new point goes at the end, so the list stays
  // in frame order.
  bool at_frame = false, past_end = true;
  // With points at 0, 50 and 100, frame 70 stops at 100 and is inserted before it, frame 120 runs
  // off the end and is appended, and frame 50 sets at_frame. A stored 49.6 is rounded to 50 before
  // the comparison.
  if (link::tio_first_point(kSpeedPoints) == 0) {
    float t = 0;
    bool first = true;
    while (link::tio_get_position_time(kSpeedPointFrame, &t) == 0) {
      // Times after the first count to the nearest whole frame.
      if (!first) t = std::trunc(t + 0.5f);
      first = false;
      if (!(f > t)) {
        past_end = false;
        at_frame = t == f;
        break;
      }
      if (link::tio_next_point(kSpeedPoints) != 0) break;
    }
  }
  // A point already on that frame is left alone, speed included. The frame and speed are written
  // only when a point was really made, since otherwise they could land on the one where the walk
  // stopped.
  if (!at_frame) {
    const link::Status made = past_end ? link::tio_add_waypoint(kSpeedPoints) : link::tio_insert_waypoint(kSpeedPoints);
    if (made == 0) {
      (void)link::tio_set_position_time(kSpeedPointFrame, &f);
      (void)link::tio_set_notval(kNotionalSpeed, &sp);
    }
  }
  (void)link::tio_precalc();
  if (s.plot) s.plot->Repaint();
}

// Builds one line per point. A point with no speed of its own shows the one before it, starting
// from the engine's camera speed: speeds 24, blank, 12 print as 24, 24, 12. `too_long` may be
// null.
std::string camera_speed_timings_text(bool* too_long) {
  std::string text = "     Camera Speed Timings   ";
  bool full = false;
  float previous = 0;
  (void)link::tio_get_camera_speed(0, &previous);
  const bool film_frames = flag(kFlagCameraSpeed) >= 5;
  if (link::tio_first_point(kSpeedPoints) == 0) {
    do {
      float frame = 0, speed = 0, secs = 0;
      if (link::tio_get_position_time(kSpeedPointFrame, &frame) != 0) break;
      if (link::tio_get_notval(kNotionalSpeed, &speed) != 0 || is_blank_value(speed)) speed = previous;
      previous = speed;
      // The engine takes the frame in: at frame 0 it works every point's
      // time out again, elsewhere it gives the point's.
      secs = frame;
      // In a do-while loop `continue` still evaluates the condition, so a skipped point moves the
      // walk on to the next one.
      if (link::tio_get_notval(kNotionalTime, &secs) != 0 || full) continue;
      char line[128];
      std::snprintf(line, sizeof line,
                    film_frames ? "\n Frame %3.0f Film Frame %4.3f Speed %4.2f " : "\n Frame %3.0f Time %4.3f Speed %4.2f ",
                    static_cast<double>(frame), static_cast<double>(secs), static_cast<double>(speed));
      // The test keeps the text shorter than kTimingsLimit. The first line that does not fit sets
      // `full`, and later points are then left out even if they are shorter, so the report has no
      // gaps.
      if (text.size() + std::strlen(line) >= kTimingsLimit) {
        full = true;
        continue;
      }
      text += line;
    } while (link::tio_next_point(kSpeedPoints) == 0);
  }
  if (too_long != nullptr) *too_long = full;
  return text;
}

void show_camera_speed_timings() {
  // Preparing the report downloads a run and stops the rig: never while a
  // run sequence or live control holds it.
  if (link::job_status() != 0) {
    shell::warning_box("The timings cannot be shown while the rig is running\n");
    return;
  }
  // The run has to be prepared before the text is built, as the times come from the engine. If it
  // is refused there is no report.
  if (link::tio_runjob() != 0) {
    shell::error_box(" Invalid move, please check and try again");
    return;
  }
  (void)link::tio_stop();
  bool too_long = false;
  const std::string text = camera_speed_timings_text(&too_long);
  if (too_long) shell::error_box("Too many points, words fail, see back screen");
  // The report goes in as an argument, not as the format, so a percent sign in it would print as
  // it is.
  shell::inform_box("%s", text.c_str());
}

// ---- The plot

void VaricamPlot::Repaint() {
  // Marks the window as needing paint and then paints at once, so a change to the list shows
  // before the caller goes on.
  invalidate();
  update_now();
}

// Empties the list the plot belongs to: the speed points for a varicam plot, otherwise list 0. The
// points are counted first because deletion goes by index.
void VaricamPlot::ResetVaricam() {
  const int list = plot_type == kPlotVaricam ? kSpeedPoints : 0;
  int count = 0;
  if (link::tio_first_point(list) == 0) {
    count = 1;
    while (link::tio_next_point(list) == 0) ++count;
  }
  // The last point first, one after another, until the engine refuses.
  for (int k = count - 1; k >= 0; --k) {
    // Deleting from the back keeps the remaining indices valid: three points go as 2, 1, 0. A
    // refusal leaves that point and those before it in place.
    if (link::tio_get_point(list, k) != 0 || link::tio_delete_waypoint(list) != 0) break;
  }
  (void)link::tio_precalc();
  Repaint();
}

// Draws everything into image_ and copies it to the window in one step, so no half-drawn graph
// shows. The inner block ends the image's painter before the image is used.
void VaricamPlot::on_paint(ui::Painter& p) {
  const ui::Size sz = client_size();
  const int w = std::max(sz.width, 1), h = std::max(sz.height, 1);
  // The image is remade only when the size changes, and the minimum of 1 keeps a collapsed window
  // from asking for an empty one.
  if (image_.width() != w || image_.height() != h) image_ = ui::Image(w, h, kWhite);
  {
    ui::Painter bp(image_);
    bp.fill_rect(ui::Rect{0, 0, w, h}, kWhite);
    bp.set_font(font());
    bp.set_text_colour(kBlack);
    const ui::Size t = bp.text_extent("9999");
    left = t.width + 2;
    bottom = h - t.height;
    bp.set_pen(ui::Pen{kBlack, 1});
    bp.line(ui::Point{left, 0}, ui::Point{left, bottom});
    bp.line(ui::Point{left, bottom}, ui::Point{w, bottom});
    bp.text(ui::Rect{left, 2, w - 4, 2 + t.height}, title, ui::kAlignRight | ui::kSingleLine);
    const MoveSpan ms = move_span();
    const std::vector<SpeedPoint> pts = speed_points();
    // Starting at 1 keeps the divisor in y_of above zero when there are no points or all speeds
    // are 0. The extra 15 percent leaves room above the highest point: a top speed of 24 gives a
    // scale of 27.6.
    float top = 1.0f;
    for (const SpeedPoint& sp : pts)
      if (!is_blank_value(sp.speed)) top = std::max(top, sp.speed);
    top *= 1.15f;
    // Maps a frame to a pixel, leaving 4 pixels free at the right. With left 40, width 444 and a
    // move from 0 over 100 frames, frame 50 lands at 40 + 200 = 240.
    const auto x_of = [&](double frame) {
      return left + static_cast<int>((frame - ms.first) / ms.length * std::max(w - left - 4, 1));
    };
    const auto y_of = [&](double v) { return bottom - static_cast<int>(v / top * std::max(bottom - 4, 1)); };
    bp.set_pen(ui::Pen{kPathColour, 1});
    bp.set_brush(ui::Brush{0, true});
    // The camera speed the run gives, then the points.
    float v = 0;
    // Samples the worked-out run at 201 places from 0 to 1. If the first read fails no curve is
    // drawn; a later failure cuts it short there, and the points are still marked.
    if (link::tio_get_notional_run_position(kNotionalSpeed, 0.0f, &v) == 0) {
      bp.move_to(ui::Point{x_of(ms.first), y_of(v)});
      for (int k = 1; k <= 200; ++k) {
        const float n = static_cast<float>(k) / 200.0f;
        if (link::tio_get_notional_run_position(kNotionalSpeed, n, &v) != 0) break;
        bp.line_to(ui::Point{x_of(ms.first + n * ms.length), y_of(v)});
      }
    }
    for (const SpeedPoint& sp : pts) {
      // A blank speed has no height to draw at, so the point gets no marker.
      if (is_blank_value(sp.speed)) continue;
      const ui::Point at{x_of(sp.frame), y_of(sp.speed)};
      bp.rectangle(ui::Rect{at.x - 2, at.y - 2, at.x + 2, at.y + 2});
    }
  }
  p.draw_image(ui::Point{0, 0}, image_);
}

// Takes every mouse event, but acts only on a right press in slope mode. Undo is saved, where a
// service for it is set, before the reset, because the points are gone afterwards.
void VaricamPlot::on_mouse(const ui::MouseEvent& e) {
  e.consumed = true;
  if (graph_state().graph_mode == kModeVaricamSlope && e.action == ui::MouseAction::Press &&
      e.button == ui::MouseButton::Right) {
    if (graph_services().save_undo) graph_services().save_undo(kUndoResetVaricam);
    ResetVaricam();
  }
}

}  // namespace tavix::graphs
