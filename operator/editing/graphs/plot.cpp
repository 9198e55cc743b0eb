/*
 * Draws one graph of an axis or a cart over the frames of a move and turns mouse gestures on it
 * into waypoint edits. Fit chooses the value ranges and the frame window, Redraw forces a paint,
 * and draw works out the margins and scales that mapping() then gives to the pixel conversions, so
 * these hold good only after a drawing. Edits follow one order: make the waypoint current in the
 * engine, write to it, recalculate, redraw, then refresh the editor. Drag marks are inverted onto
 * the bitmap and erased by drawing them again, so each remembers where it was last drawn.
 * Waypoints and samples of an axis plot are kept until the move's revision, pending recalculation
 * or display scale says they are stale.
 */
#include "operator/editing/graphs/plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "operator/editing/graphs/graphics_window.h"
#include "operator/editing/graphs/handle_band.h"
#include "operator/editing/move_access.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/run_job.h"
#include "operator/moveengine/block_transfer.h"
#include "operator/moveengine/field_support.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/job_flags.h"
#include "operator/moveengine/move_state.h"
#include "operator/link/engine_setup.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/messages.h"
#include "operator/storage/settings_state.h"

namespace tavix::graphs {

namespace {

// Colour values hold red in the lowest byte, so 0x0000FF is red and 0x00B400, used for the
// velocity curve below, is green.
constexpr ui::Colour kBlack = 0x000000, kWhite = 0xFFFFFF;
constexpr ui::Colour kLimitColour = 0x0000FF;     // red dash-dot
constexpr ui::Colour kZeroVelColour = 0x00FF00;   // green dash-dot
constexpr ui::Colour kCurrentFrameColour = ui::rgb(196, 0, 0);
// This status is not treated as a failure to work around: sample_positions does not fall back to
// single reads on it, and draw_path does not spend its one recalculation on it.
constexpr std::uint16_t kNotAllowedNow = 10;  // not allowed in this run state
// A named object rather than a call in place, because tio_set_waypoint_cart takes the value by
// address.
const float kBlankCart = blank_float();

// A flag that cannot be read counts as 0, so callers cannot tell a failed read from a flag that is
// off.
int job_flag(int n) {
  std::int16_t v = 0;
  return engine::getflag(static_cast<std::int16_t>(n), &v) == 0 ? v : 0;
}

// The curve types whose waypoints have slope handles. Of these, type 6 also stores a gradient
// beside the tension, and type 7 shows just a preview of the handle until the button is released.
bool slopes_flag() {
  const int c = job_flag(engine::kFlagCurveType);
  return c == 5 || c == 6 || c == 7 || c == 10;
}

// Up to 256 run positions of one axis from normalised time `start` every
// `step`, through the engine's sample block; the status of the first failure.
link::Status sample_batches(int axis, float start, float step, int count, std::vector<float>& out) {
  // The output is emptied first but not on failure, so a run that fails in its second batch leaves
  // the first batch's values behind. Callers must look at the status before using them.
  out.clear();
  while (count > 0) {
    const int n = std::min(count, engine::kMaxSamples);
    // The end time sent is that of the last sample, not one step past it: start 0, step 0.01 and
    // five samples give an end of 0.04, and the next batch starts at 0.05. The six floats fill the
    // 24 bytes below exactly.
    const float req[6] = {static_cast<float>(axis), 0.0f, start, start + step * static_cast<float>(n - 1), step,
                          static_cast<float>(n)};
    std::uint8_t bytes[24];
    std::memcpy(bytes, req, sizeof bytes);
    // The request has to go out before the read, as both use block 11 and the reply is the answer
    // to the request just put there.
    if (link::Status s = link::tio_put_data(11, bytes); s != 0) return s;
    std::vector<std::uint8_t> buf(4 * static_cast<std::size_t>(n));
    if (link::Status s = link::tio_get_data(11, buf); s != 0) return s;
    for (int k = 0; k < n; ++k) {
      float v = 0;
      std::memcpy(&v, buf.data() + 4 * k, 4);
      out.push_back(v);
    }
    start += step * static_cast<float>(n);
    count -= n;
  }
  return 0;
}

// An axis the tracking solution drives (a target-tracking axis of a tracking
// move): the engine's sample block evaluates curves only, so such an axis is
// read at its run positions, one by one.
bool derived_axis(int axis) {
  const engine::MoveState& m = engine::move_state();
  // The range test comes first so that axis_scales below is not called with an index outside the
  // move's axes.
  if (axis < 0 || axis >= m.naxes || m.jobflags[engine::kFlagTargetTracking] == 0) return false;
  return (engine::axis_scales(axis).type & 0x04) != 0;
}

// The samples in batches where the engine answers them, else one by one. A
// Cartesian plot reads the tracking run's values one by one, and so does a
// derived axis.
link::Status sample_positions(int type, int axis, float start, float step, int count, std::vector<float>& out) {
  if (type == kPlotCartesian) {
    out.clear();
    for (int k = 0; k < count; ++k) {
      float v = 0;
      // Times are held to 1, the end of the move, because start + step * k can come out slightly
      // above it through rounding.
      if (link::Status e = link::tio_get_tt_run_position(axis, std::min(start + step * static_cast<float>(k), 1.0f), &v);
          e != 0)
        return e;
      out.push_back(v);
    }
    return 0;
  }
  if (!derived_axis(axis)) {
    const link::Status s = sample_batches(axis, start, step, count, out);
    // Success and "not allowed now" are both final. Any other status falls through to the
    // one-by-one reads, which is also where a derived axis goes directly.
    if (s == 0 || s == kNotAllowedNow) return s;
  }
  // A batch run that failed part way may have left values in the output, which would shift every
  // later sample if they stayed.
  out.clear();
  for (int k = 0; k < count; ++k) {
    float v = 0;
    if (link::Status e = link::tio_get_run_position(std::min(start + step * static_cast<float>(k), 1.0f), &v, axis, 1); e != 0)
      return e;
    out.push_back(v);
  }
  return 0;
}

// Each usable waypoint (non-blank value on the axis): frame and value.
using Waypoint = PlotWaypoint;
// The current waypoint's value of a plot's axis (or cart).
link::Status waypoint_value(int type, int axis, float* v) {
  // Reads whichever waypoint is current, so the caller must first have stepped or jumped to it.
  // The time calls take no waypoint index either.
  if (type == kPlotCartesian) return link::tio_get_waypoint_cart(axis, v);
  return editing::tio_get_position_v(axis, v);
}

std::vector<Waypoint> waypoints_of(int type, int axis, bool usable_only) {
  std::vector<Waypoint> out;
  int i = 0;
  // The index is advanced in the loop header, so it also counts waypoints that are skipped: with
  // three waypoints and the middle one blank, the entries carry 0 and 2. It must stay the engine's
  // own number because tio_get_point_v is later called with it. The walk also moves the current
  // waypoint, so anyone who needs one selected must select it afterwards.
  for (link::Status s = editing::tio_first_waypoint_v(); s == 0; s = editing::tio_next_waypoint_v(), ++i) {
    float t = 0, v = 0;
    (void)editing::tio_get_position_time(0, &t);
    if (waypoint_value(type, axis, &v) != 0) continue;
    if (usable_only && is_blank_value(v)) continue;
    out.push_back({i, t, v});
  }
  return out;
}

// One walk of the move: its time base, and each waypoint whose value the
// plot reads (blank ones included).
MoveSpan read_waypoints(int type, int axis, std::vector<Waypoint>& out) {
  out.clear();
  MoveSpan m;
  int i = 0;
  for (link::Status s = editing::tio_first_waypoint_v(); s == 0; s = editing::tio_next_waypoint_v(), ++i) {
    float t = 0, v = 0;
    (void)editing::tio_get_position_time(0, &t);
    // The span is updated before the value is read, so a waypoint without a readable value on this
    // axis still counts towards the length of the move.
    if (m.count == 0) m.first = t;
    m.last = t;
    ++m.count;
    if (waypoint_value(type, axis, &v) == 0) out.push_back({i, t, v});
  }
  // Code throughout the plot divides by this length without testing it, so it must not be zero,
  // even for a move with a single waypoint.
  m.length = move_length_or_one(m.last - m.first);
  return m;
}

// A cart's value at the current waypoint: written directly while the
// handles are free (job flag 2 is 1), else through the tracking edit, which
// also works out the axes.
void set_cart_value(int cart, float v) {
  if (job_flag(engine::kFlagHandleMode) == 1) {
    (void)link::tio_set_waypoint_cart(cart, &v);
  } else {
    (void)link::tio_edit_tt_point(cart, v);
  }
}

// Slope values of the current waypoint: tension and gradient of an axis, a
// cart's velocity and waypoint parameter.
link::Status get_tension(int type, int axis, float* v) {
  return type == kPlotCartesian ? link::tio_get_velocity(axis, v) : link::tio_get_tension(axis, v);
}
link::Status get_gradient(int type, int axis, float* v) {
  return type == kPlotCartesian ? link::tio_get_waypoint_param(axis, v) : link::tio_get_gradient(axis, v);
}
void set_tension(int type, int axis, float v) {
  (void)(type == kPlotCartesian ? link::tio_set_velocity(axis, v) : link::tio_set_tension(axis, v));
}
void set_gradient(int type, int axis, float v) {
  (void)(type == kPlotCartesian ? link::tio_set_waypoint_param(axis, v) : link::tio_set_gradient(axis, v));
}

link::Status run_position(int type, int axis, float t, float* v) {
  // The two calls take the axis and the time in opposite order; t is normalised time, 0 at the
  // start of the move and 1 at its end.
  return type == kPlotCartesian ? link::tio_get_tt_run_position(axis, t, v) : link::tio_get_run_position(t, v, axis, 1);
}

std::string format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

}  // namespace

// The time base alone, for callers without a kept copy. It steps through the whole move, so it
// costs one engine walk and leaves another waypoint current.
MoveSpan move_span() {
  MoveSpan m;
  bool first = true;
  for (link::Status s = editing::tio_first_waypoint_v(); s == 0; s = editing::tio_next_waypoint_v()) {
    float t = 0;
    (void)editing::tio_get_position_time(0, &t);
    if (first) m.first = t;
    first = false;
    m.last = t;
    ++m.count;
  }
  m.length = move_length_or_one(m.last - m.first);
  return m;
}

// Three sources, cheapest first: the span fixed for the paint in progress, the kept one, and a
// fresh walk of the move. Because the last one changes the current waypoint, edits take the span
// before selecting the waypoint they write to.
MoveSpan CPlot::span() const {
  if (painting_span_ != nullptr) return *painting_span_;
  return cache_current() ? cache_.span : move_span();
}

bool CPlot::cache_current() const {
  // Just axis plots are kept; a Cartesian plot is read from the engine each time.
  if (!cache_.valid || path == nullptr || plot_type != kPlotAxis || cache_.axis != path->axis) return false;
  // Edits that reach the move's records directly ask for a recalculation:
  // nothing is trusted until it has run (and moved the revision on).
  if (engine::move_state().recalc.needmove != 0 || cache_.revision != engine::move_revision()) return false;
  // The kept values were read under the display scale of that moment, so a change of scale makes
  // them stale even though the move's revision is the same.
  float scale = 0;
  (void)engine::axis_display_scale(path->axis, &scale);
  return cache_.scale == scale;
}

// Gives the kept waypoints, reading them again if they are stale, or null when there is no path,
// the plot is Cartesian or a recalculation is pending. Callers must be ready to read for
// themselves on null. The pointer is to a member that the next stale call overwrites.
CPlot::MoveCache* CPlot::move_cache() {
  if (path == nullptr || plot_type != kPlotAxis) return nullptr;
  if (cache_current()) return &cache_;
  // The samples go together with the waypoints, before any early return, so samples of an old move
  // can't be matched against a new one.
  cache_.valid = false;
  cache_.samples.clear();
  if (engine::move_state().recalc.needmove != 0) return nullptr;
  // Taken before the walk and compared after it. If the revision moved meanwhile, this caller
  // still gets what was read, but it is left marked invalid and the next call reads afresh.
  const std::uint64_t revision = engine::move_revision();
  cache_.axis = path->axis;
  cache_.scale = 0;
  (void)engine::axis_display_scale(path->axis, &cache_.scale);
  cache_.span = read_waypoints(plot_type, path->axis, cache_.waypoints);
  cache_.revision = revision;
  // Kept only when reading changed nothing on the way.
  cache_.valid = engine::move_revision() == revision;
  return &cache_;
}

int CPlot::cached_samples(int axis, float start, float step, int count, std::vector<float>& out) {
  // Kept runs serve the plot's own axis. For another axis the pointer is null and the samples come
  // straight from the engine.
  MoveCache* c = axis == (path != nullptr ? path->axis : -1) ? move_cache() : nullptr;
  if (c != nullptr) {
    for (const SampleRun& r : c->samples) {
      // Exact float comparison is intended: a run is reused when the same view is drawn again, and
      // any zoom, pan or resize that alters the start, step or count is a different run.
      if (r.axis == axis && r.start == start && r.step == step && r.count == count) {
        out = r.values;
        return 0;
      }
    }
  }
  const link::Status s = sample_positions(plot_type, axis, start, step, count, out);
  // A view shows at most a path and its two companions.
  constexpr std::size_t kRuns = 4;
  // The cache is checked again because sampling can itself move the revision. Once four runs are
  // held, further ones are read each time until the cache is rebuilt.
  if (s == 0 && c != nullptr && cache_current() && c->samples.size() < kRuns) c->samples.push_back({axis, start, step, count, out});
  return s;
}

// Creates the window with an empty rectangle; Place gives it its size later. The path is not set
// here, and until it is, draw paints no more than the frame, while the edit methods return at
// once.
int CPlot::Setup(const std::string& t, int type, int axis, int shown_flag, ui::Window* parent) {
  axis_index = axis;
  title = t;
  shown = shown_flag;
  plot_type = type;
  create(parent, ui::Rect{0, 0, 0, 0}, 0, "Graph");
  track_mouse(true);  // the readouts follow the mouse with no button held
  set_opaque_paint(true);  // the bitmap covers the whole plot
  if (shown_flag == 1) show();
  return 1;
}

void CPlot::Place(const ui::Rect& r) {
  // The drawing area lies one pixel inside the window's border, in client coordinates: a window of
  // 200 by 100 gives 1, 1, 199, 99.
  area = ui::Rect{1, 1, r.width() - 1, r.height() - 1};
  move(r);
  dirty_ = true;
  invalidate();
}

// Can be called on any plot of the chain: it goes back to the head and then redraws forward,
// returning the last plot. Needed when a waypoint's time changes, since the other plots place
// their waypoints by the same times.
CPlot* CPlot::RedrawChain() {
  CPlot* p = this;
  while (p->previous != nullptr) p = p->previous;
  CPlot* last = p;
  for (; p != nullptr; p = p->next) {
    p->Redraw();
    last = p;
  }
  return last;
}

// Bundles what the pixel conversions need. With no argument it describes the main path. Each
// companion has a vertical scale and range of its own, so the same y means a different value for
// each curve and the right path must be passed. The margins and scales come from the last draw.
PlotMapping CPlot::mapping(const axpath* a) const {
  if (a == nullptr) a = path;
  const MoveSpan ms = span();
  PlotMapping m;
  m.left = left;
  m.bottom = bottom;
  m.first_frame = first_frame;
  m.move_first = ms.first;
  m.length = ms.length;
  if (a != nullptr) {
    m.xs = a->xscale;
    m.ys = a->yscale;
    m.ymax = a->ymax;
    m.yspan = a->yrange;
  }
  return m;
}

void CPlot::Fit() {
  GraphState& g = graph_state();
  // The limits are checked once and then taken as valid; a double click clears the mark so that
  // this runs again.
  if (g.limits_valid == 0) (void)link::tio_check_cart_limits();
  (void)move_cache();
  const MoveSpan ms = span();
  if (path != nullptr) {
    // The starting values are crossed on purpose: if no usable value is met, hi stays below lo,
    // which the test after the loop recognises.
    float hi = -1e38f, lo = 1e38f;
    const MoveCache* kept = move_cache();
    std::vector<Waypoint> read;
    if (kept == nullptr) read = waypoints_of(plot_type, path->axis, true);
    for (const Waypoint& w : kept != nullptr ? kept->waypoints : read) {
      // The kept list holds blank waypoints too, because the frame labels need them, so they must
      // be passed over here.
      if (is_blank_value(w.value)) continue;
      hi = std::max(hi, w.value);
      lo = std::min(lo, w.value);
    }
    if (hi < lo) hi = lo = 0;  // no value to fit: a flat range about 0
    const ValueRange r = fit_position_range(hi, lo);
    path->ymax = r.max;
    path->ymin = r.min;
    path->yrange = r.span;
    path->ymid = r.mid;
    // Without valid limits the companions show +-10 units about zero.
    for (axpath* c : {path->velocity, path->acceleration}) {
      if (c == nullptr) continue;
      const ValueRange v = fit_rate_range(10, -10, c->shown == 1);
      c->ymax = v.max;
      c->ymin = v.min;
      c->yrange = v.span;
      c->ymid = v.mid;
    }
  }
  // Fitting drops a selected smoothing zone and, just below, sets the frame window back to the
  // whole move, so it also undoes any zoom or pan. It marks the drawing as stale but does not
  // paint; the caller has to do that.
  zone_selected = 0;
  // The mouse spreads edits over frames only on a recorded axis move.
  mimic = plot_type == kPlotAxis && path != nullptr ? link::get_axis_mimic_state(path->axis) : 0;
  first_frame = ms.first;
  last_frame = ms.last;
  dirty_ = true;
}

// Paints before returning rather than at some later time, so a handler can put a marker on the new
// drawing straight afterwards.
void CPlot::Redraw() {
  dirty_ = true;
  invalidate();
  update_now();
}

void CPlot::on_paint(ui::Painter& p) {
  const ui::Size sz = client_size();
  // At least one pixel each way, so a window not yet sized still gets a valid bitmap.
  const int w = std::max(sz.width, 1), h = std::max(sz.height, 1);
  bool repainted = false;
  // Drawing afresh happens for a stale picture or a new size. Any other paint, such as one after a
  // drag mark, just copies the bitmap.
  if (dirty_ || bitmap_.width() != w || bitmap_.height() != h) {
    // The drawing fills the whole bitmap, so one of the same size is reused.
    if (bitmap_.width() != w || bitmap_.height() != h) bitmap_ = ui::Image(w, h, kWhite);
    ui::Painter bp(bitmap_);
    std::vector<Waypoint> waypoints;
    const MoveCache* c = move_cache();
    // One read of the move serves the whole drawing: the kept copy, or a walk that fetches the
    // waypoints as well, or the bare time base when there is no path to read.
    const MoveSpan ms = c != nullptr          ? c->span
                        : path != nullptr     ? read_waypoints(plot_type, path->axis, waypoints)
                                              : move_span();
    // These members point at locals of this function, so they must be cleared as soon as draw
    // returns. While set, they make span() and the label and mark loops use the same data without
    // walking the move again.
    painting_span_ = &ms;
    if (path != nullptr) painting_waypoints_ = c != nullptr ? &c->waypoints : &waypoints;
    draw(bp);
    painting_span_ = nullptr;
    painting_waypoints_ = nullptr;
    // Emptied so that Readout does not find its text unchanged and skip writing it onto the new
    // bitmap, where it is missing.
    readout_[0].clear();
    readout_[1].clear();
    repainted = true;
    dirty_ = false;
    // A new drawing carries no inverted marks. If these stayed set, the next drag would try to
    // erase a mark that is not there and would draw it instead.
    marker_shown_ = false;
    slope_mark_shown_ = false;
    range_dots_shown_ = false;
    zone_shown_ = false;
    band_shown = 0;
    cursor_x = -1;
  }
  // The readouts go back over the new drawing where the mouse last was.
  if (repainted) Readout(-1, -1, true, false);
  p.draw_image(ui::Point{0, 0}, bitmap_);
}

void CPlot::Readout(int x, int y, bool draw, bool show) {
  // A coordinate of -1 keeps the last one, which is how a repaint asks for the readouts again. The
  // position is remembered even when drawing is off, as it is while the left button is held.
  if (x != -1) cursor.x = x;
  if (y != -1) cursor.y = y;
  if (path == nullptr || cursor.x < 0 || cursor.y < 0) return;
  char buf[30];
  std::snprintf(buf, sizeof buf, "  Frame: %4d", static_cast<int>(x_to_frame(mapping(), cursor.x)));
  std::string frame_text = buf;
  const axpath* on = path;
  const char* name = "Pos";
  // The value is read on the scale of the first curve that is shown: position, then velocity, then
  // acceleration. With position hidden and velocity shown, the same y is reported as "Vel".
  if (path->shown != 1) {
    const bool vel = path->velocity != nullptr && path->velocity->shown == 1;
    on = vel ? path->velocity : path->acceleration;
    name = vel ? "Vel" : "Acc";
  }
  std::snprintf(buf, sizeof buf, "  %s: %4.2f", name, on != nullptr ? y_to_value(mapping(on), cursor.y) : 0.0);
  std::string value_text = buf;
  // Unchanged text is not written again, which spares a repaint for mouse moves within the same
  // frame and value. A bitmap of one pixel or less means nothing has been drawn yet.
  if (!draw || (frame_text == readout_[0] && value_text == readout_[1]) || bitmap_.width() <= 1) return;
  readout_[0] = std::move(frame_text);
  readout_[1] = std::move(value_text);
  write_readouts(show);
}

void CPlot::write_readouts(bool show) {
  {
    // The painter lives in its own block so that it has finished with the bitmap before the window
    // is asked to repaint from it.
    ui::Painter bp(bitmap_);
    bp.set_font(font());
    bp.set_text_colour(kBlack);
    for (int i = 0; i < 2; ++i) {
      const ui::Rect& box = i == 0 ? frame_box : value_box;
      // The box is cleared first, since a shorter text would leave parts of a longer one standing.
      // The boxes are sized in draw from sample texts.
      bp.fill_rect(box, kWhite);
      bp.text(box, readout_[i], ui::kAlignRight | ui::kSingleLine);
    }
  }
  // Off during a paint, which copies the bitmap itself right afterwards; invalidating there would
  // ask for another paint each time.
  if (show) invalidate();
}

// Runs the drawing in inverted form on the bitmap, so the same shape drawn twice restores the
// picture. Callers redraw the old mark and draw the new one in a single call, and the window then
// repaints once for both.
template <typename F>
void CPlot::invert(F&& draw_mark) {
  invert_onto(bitmap_, draw_mark);
  invalidate();
}

// The order of the steps matters: the bottom margin comes first, then the vertical scales, then
// draw_labels, which sets the left margin, and then the horizontal scale that depends on it.
// Curves and marks come last because they need all of these.
void CPlot::draw(ui::Painter& p) {
  p.set_font(font());
  {
    const ui::Size f = p.text_extent("  Frame 99999"), v = p.text_extent("  Pos 9999.99");
    frame_box = ui::Rect{5, 1, 5 + f.width, 1 + f.height};
    value_box = ui::Rect{frame_box.right, 1, frame_box.right + v.width, 1 + v.height};
  }
  p.set_pen(ui::Pen{kBlack, 1});
  p.set_brush(ui::Brush{kWhite});
  const ui::Size sz = client_size();
  p.rectangle(ui::Rect{0, 0, sz.width, sz.height});
  if (area.width() <= 0) area = ui::Rect{1, 1, sz.width - 1, sz.height - 1};
  if (path == nullptr) return;
  bottom = area.bottom - p.text_extent("100").height;
  for (axpath* a : {path, path->velocity, path->acceleration}) {
    if (a == nullptr) continue;
    // A range of zero is drawn as if it were 1, to keep the division finite.
    const float span = a->yrange == 0 ? 1.0f : a->yrange;
    a->yscale = static_cast<float>(bottom / span * kFill);
  }
  draw_labels(p);
  // The window must span at least one frame, as its width divides both the scale and the label
  // positions.
  if (last_frame == first_frame) last_frame = first_frame + 1;
  // Pixels per frame over the part right of the value labels: an area from 1 to 402 with the left
  // margin at 41 and 180 frames gives 360 / 180 = 2.
  frame_scale = static_cast<float>(area.right - area.left - left) / (last_frame - first_frame);
  for (axpath* a : {path, path->velocity, path->acceleration})
    if (a != nullptr) a->xscale = frame_scale;

  // Frame labels: one per waypoint in view; a label that would overlap the
  // one before it is left out.
  p.set_pen(ui::Pen{kBlack, 1});
  p.line(ui::Point{left, bottom}, ui::Point{area.right, bottom});
  if (area.left < left) p.line(ui::Point{left, 0}, ui::Point{left, bottom});
  // Far to the left of any pixel, so the first label is not taken to overlap a previous one.
  int last_label_right = -1000000;
  std::array<int, 16> label_widths;
  label_widths.fill(-1);
  bool past_end = false;
  std::vector<Waypoint> read;
  if (painting_waypoints_ == nullptr) read = waypoints_of(plot_type, path->axis, false);
  for (const Waypoint& w : painting_waypoints_ != nullptr ? *painting_waypoints_ : read) {
    // The flag is tested before it is set below, so the first waypoint at or past the right edge
    // is still labelled and the ones after it are not.
    if (past_end || w.frame < first_frame) continue;
    past_end = w.frame >= last_frame;
    // A label ends no further right than its frame's x: one that would start
    // left of the previous label's end is skipped without being measured.
    if (static_cast<int>(left + (w.frame - first_frame) * frame_scale) <= last_label_right) continue;
    const std::string text = std::to_string(static_cast<int>(w.frame));
    // Figures are all one width in the plot font: one measure per length.
    const std::size_t len = std::min(text.size(), label_widths.size() - 1);
    if (label_widths[len] < 0) label_widths[len] = p.text_extent(text).width;
    const ui::Size ext{label_widths[len], 0};
    // Slides the label along with its position so that it stays inside the plot. A label 30 pixels
    // wide starts at its frame on the left edge, is moved 15 pixels left in the middle and ends at
    // its frame on the right edge.
    const double r = (w.frame - first_frame) / (last_frame - first_frame);
    const int x = static_cast<int>(left + (w.frame - first_frame) * frame_scale - ext.width * r);
    if (x <= last_label_right) continue;
    p.text_at(ui::Point{x, bottom + 1}, text);
    last_label_right = x + ext.width;
  }

  const MoveSpan ms = span();
  const float cur = link::job_current_frame();
  // The current frame gets its line just while it is somewhere between the ends of the run; at
  // either end no line is drawn.
  if (cur != link::job_run_start() && cur != link::job_run_end()) {
    const int x = time_to_x(mapping(), (cur - link::job_run_start()) / ms.length);
    p.set_pen(ui::Pen{kCurrentFrameColour, 1});
    p.line(ui::Point{x, 0}, ui::Point{x, bottom});
  }
  if (!title.empty()) {
    p.set_text_colour(kBlack);
    p.text(area, title, ui::kAlignRight | ui::kSingleLine);
  }
  // Normalised time per pixel: 100 frames in view of a move 200 long, over 500 pixels, give 0.001,
  // and so a sampling step of 0.002 below. The step thus gets finer as the view zooms in.
  double step = (last_frame - first_frame) / ms.length / std::max(area.width(), 1);
  if (step < 0) step = std::fabs(1.0 / std::max(area.width(), 1));
  sampling_step = static_cast<float>(2 * step);  // every two pixels
  draw_path(p, *path);
  if (path->velocity != nullptr && path->velocity->shown == 1) draw_companion(p, *path->velocity, false);
  if (path->acceleration != nullptr && path->acceleration->shown == 1) draw_companion(p, *path->acceleration, true);
}

void CPlot::draw_labels(ui::Painter& p) {
  const std::string hi = format("%3.2f", path->ymax), lo = format("%3.2f", path->ymin), zero = format("%3.2f", 0);
  const int widest = std::max({p.text_extent(hi).width, p.text_extent(lo).width, p.text_extent(zero).width});
  // The margin is as wide as the widest of the three value labels and must be set before the
  // mapping is taken, since the limit lines below start from it.
  left = area.left + widest + 2;
  const PlotMapping m = mapping();
  const int th = p.text_extent("0").height;
  p.set_text_colour(kBlack);
  for (auto [text, v] : {std::pair{hi, path->ymax}, std::pair{lo, path->ymin}, std::pair{zero, 0.0f}}) {
    const int y = value_to_y(m, v);
    p.text(ui::Rect{area.left, y - th / 2, left - 2, y - th / 2 + th}, text, ui::kAlignRight | ui::kSingleLine);
  }
  const auto& recs = shell::axis_tables().records;
  // The axis records may be fewer than the plot's axis number suggests, so the index is checked
  // before use.
  if (plot_type == kPlotAxis && path->axis >= 0 && static_cast<std::size_t>(path->axis) < recs.size()) {
    const Axisdata& ax = recs[static_cast<std::size_t>(path->axis)];
    p.set_pen(ui::Pen{kLimitColour, 1, ui::PenStyle::DashDot});
    p.set_text_colour(kLimitColour);
    auto limit = [&](float v, const char* text) {
      const int y = value_to_y(m, v);
      p.line(ui::Point{left, y}, ui::Point{area.right, y});
      p.text_at(ui::Point{left + 2, y - th}, text);
    };
    // A limit is drawn when it falls inside the shown range: a maximum of 90 shows on a plot that
    // reaches 100, but not on one that stops at 80.
    if (ax.max_limit < path->ymax) limit(ax.max_limit, "Max");
    if (ax.min_limit > path->ymin) limit(ax.min_limit, "Min");
  }
  if (path->velocity != nullptr && path->velocity->shown == 1) {
    p.set_pen(ui::Pen{kZeroVelColour, 1, ui::PenStyle::DashDot});
    const int y = value_to_y(mapping(path->velocity), 0);
    p.line(ui::Point{left, y}, ui::Point{area.right, y});
  }
  if (plot_type == kPlotAxis && path->acceleration != nullptr && path->acceleration->shown == 1) {
    p.set_pen(ui::Pen{kLimitColour, 1, ui::PenStyle::DashDot});
    const int y = value_to_y(mapping(path->acceleration), 0);
    p.line(ui::Point{left, y}, ui::Point{area.right, y});
  }
  p.set_text_colour(kBlack);
}

void CPlot::draw_path(ui::Painter& p, axpath& a) {
  if (a.shown != 1) return;
  const MoveSpan ms = span();
  const PlotMapping m = mapping(&a);
  const float xs = a.xscale == 0 ? 1.0f : a.xscale;
  // draw_labels puts the left margin to the right of the area's edge, so in the course of a
  // drawing the curve starts at the first frame of the window.
  float t0 = area.left < left ? first_frame : (area.left - left) / xs + first_frame;
  t0 = std::max(t0, first_frame);
  if (t0 > last_frame) t0 = first_frame;
  float t1 = std::min(t0 + area.width() / xs, last_frame);
  if (t1 < t0) t1 = t0 + 1;
  const float ts = std::max((t0 - ms.first) / ms.length, 0.0f);
  const float te = std::fabs((t1 - ms.first) / ms.length);
  p.set_pen(ui::Pen{a.colour, 1});
  // The marks go first, so the waypoints are seen even when the curve cannot be sampled and the
  // method returns early.
  draw_marks(p, a, t0, t1);
  const float s = sampling_step > 0 ? sampling_step : 0.01f;
  // Samples at whole steps from the start, which seldom land on the end: from 0 to 1 in steps of
  // 0.3 there are four, at 0, 0.3, 0.6 and 0.9. The end point is therefore read and added
  // separately below.
  const int count = static_cast<int>((te - ts) / s) + 1;
  std::vector<float> v;
  link::Status st = cached_samples(a.axis, ts, s, count, v);
  GraphState& g = graph_state();
  // The mark is shared by the plots: after one failed recalculation the others do not try again on
  // every paint. fit_window allows a new try.
  if (st != 0 && st != kNotAllowedNow && !g.precalc_tried) {
    g.precalc_tried = true;
    if (link::tio_precalc() == 0) st = cached_samples(a.axis, ts, s, count, v);
  }
  if (st != 0 || v.empty()) return;  // 10: nothing to draw in this run state
  // The last sample stands in for the end value in case the read below fails.
  float end_value = v.back();
  (void)run_position(plot_type, a.axis, te, &end_value);
  std::vector<ui::Point> pts;
  pts.reserve(v.size() + 1);
  for (std::size_t k = 0; k < v.size(); ++k) {
    const double t = std::min(ts + s * static_cast<double>(k), static_cast<double>(te));
    pts.push_back(ui::Point{time_to_x(m, t), value_to_y(m, v[k])});
  }
  pts.push_back(ui::Point{time_to_x(m, te), value_to_y(m, end_value)});
  p.polyline(pts);
}

void CPlot::draw_companion(ui::Painter& p, axpath& a, bool acceleration) {
  const MoveSpan ms = span();
  const float xs = path->xscale == 0 ? 1.0f : path->xscale;
  float t0 = std::max(first_frame, area.left < left ? first_frame : (area.left - left) / xs + first_frame);
  float t1 = std::min(t0 + area.width() / xs, last_frame);
  double ts = std::max((t0 - ms.first) / ms.length, 0.0f);
  double te = std::min(std::fabs((t1 - ms.first) / ms.length), 1.0f);
  // An empty stretch would make the sample spacing zero, and the differences below divide by it.
  if (te == ts) te = ts + 0.001;
  const double s = sampling_step > 0 ? sampling_step : 0.01;
  // Three samples at least, because the formulas for the two end points each use three positions.
  const int count = std::max(static_cast<int>((te - ts) / s) + 1, 3);
  // The spacing is worked out again so that the last sample falls on the end: from 0 to 1 with a
  // step of 0.3, four samples end up a third apart.
  const double h = (te - ts) / (count - 1);
  const PlotMapping m = mapping(&a);
  if (plot_type == kPlotCartesian) {
    // The tracking run gives a cart's velocity and acceleration itself.
    std::vector<ui::Point> pts;
    for (int i = 0; i < count; ++i) {
      const float t = static_cast<float>(std::min(ts + i * h, 1.0));
      float v = 0;
      if ((acceleration ? link::tio_get_tt_run_acceleration(a.axis, t, &v) : link::tio_get_tt_run_velocity(a.axis, t, &v)) != 0)
        return;
      pts.push_back(ui::Point{time_to_x(m, ts + i * h), value_to_y(m, v)});
    }
    p.set_pen(ui::Pen{acceleration ? ui::rgb(180, 0, 0) : ui::Colour{0x00B400}, 1});
    p.polyline(pts);
    return;
  }
  std::vector<float> pos;
  // The differences index all the samples, so anything short of the full count draws no curve.
  if (cached_samples(a.axis, static_cast<float>(ts), static_cast<float>(h), count, pos) != 0 ||
      static_cast<int>(pos.size()) != count)
    return;
  const float fps = link::job_f32(jobs::jobf::kMoveSpeed);
  // Turns a change per unit of normalised time into one per second. With a length of 100 frames
  // and 25 frames a second k is 0.25, so a position that rises 8 over the whole move has a
  // velocity of 2, as 8 units in 4 seconds should.
  const double k = fps / ms.length;
  std::vector<double> vel(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto at = [&](int j) { return static_cast<double>(pos[static_cast<std::size_t>(j)]); };
    // Inner points use the neighbours on both sides; the ends use three points on one side, which
    // is exact for a parabola. For positions 0, 1, 4 with h and k both 1, the start gives (4 - 0 -
    // 4) / 2 = 0 and the end gives (12 - 4 + 0) / 2 = 4.
    if (i == 0) {
      vel[0] = (4 * at(1) - 3 * at(0) - at(2)) * k / (2 * h);
    } else if (i == count - 1) {
      vel[static_cast<std::size_t>(i)] = (3 * at(i) - 4 * at(i - 1) + at(i - 2)) * k / (2 * h);
    } else {
      vel[static_cast<std::size_t>(i)] = (at(i + 1) - at(i - 1)) * k / (2 * h);
    }
  }
  std::vector<ui::Point> pts;
  for (int i = 0; i < count; ++i) {
    double v = vel[static_cast<std::size_t>(i)];
    if (acceleration) {
      // The acceleration is the velocity's own difference.
      const auto at = [&](int j) { return vel[static_cast<std::size_t>(std::clamp(j, 0, count - 1))]; };
      // The clamped index makes an end point its own neighbour, so the difference there covers one
      // step instead of two, and the divisor follows suit.
      v = (at(i + 1) - at(i - 1)) * k / ((i == 0 || i == count - 1) ? h : 2 * h);
    }
    pts.push_back(ui::Point{time_to_x(m, ts + i * h), value_to_y(m, v)});
  }
  p.set_pen(ui::Pen{acceleration ? ui::rgb(180, 0, 0) : ui::Colour{0x00B400}, 1});
  p.polyline(pts);
}

void CPlot::draw_marks(ui::Painter& p, axpath& a, float t0, float t1) {
  const PlotMapping m = mapping(&a);
  const bool slopes = slopes_flag();
  const float fps = link::job_f32(jobs::jobf::kMoveSpeed);
  const MoveSpan ms = span();
  p.set_brush(ui::Brush{0, true});
  // The marks go out in one call; one on the same pixel as the mark before
  // it (waypoints closer than a pixel) would draw nothing new.
  std::vector<ui::Rect> marks;
  // The list kept for this paint belongs to the main path's axis, so any other axis is read for
  // itself.
  const bool painting = painting_waypoints_ != nullptr && path != nullptr && a.axis == path->axis;
  std::vector<Waypoint> read;
  if (!painting) read = waypoints_of(plot_type, a.axis, true);
  for (const Waypoint& w : painting ? *painting_waypoints_ : read) {
    if (w.frame < t0 || w.frame > t1 || is_blank_value(w.value)) continue;
    const int x = frame_to_x(m, w.frame), y = value_to_y(m, w.value);
    // A box of five by five pixels with the waypoint in its centre, the right and bottom edges
    // being exclusive.
    const ui::Rect mark{x - 2, y - 2, x + 3, y + 3};
    if (marks.empty() || marks.back().left != mark.left || marks.back().top != mark.top) marks.push_back(mark);
    // Selecting the waypoint must come before the slope reads, which act on the current one. This
    // is where the engine's index, rather than the position in the list, is needed.
    if (!slopes || editing::tio_get_point_v(w.index) != 0) continue;
    float tension = 0, gradient = -1;
    // A blank tension means that no slope has been set by hand here, and no handle is drawn;
    // reset_point_slope leaves a waypoint in this state.
    if (get_tension(plot_type, a.axis, &tension) != 0 || is_blank_value(tension)) continue;
    if (job_flag(engine::kFlagCurveType) == 6) {
      // A missing gradient is drawn as 2, the value reset_point_slope writes.
      if (get_gradient(plot_type, a.axis, &gradient) != 0 || is_blank_value(gradient)) gradient = 2;
    }
    const HandleVector h = slope_handle(tension, gradient, fps, a.xscale, a.yscale);
    // The first waypoint of the move gets no handle on its left and the last none on its right.
    // Screen y grows downwards, so the left half adds dy and the right half takes it away.
    if (w.frame != ms.first) p.line(ui::Point{x, y}, ui::Point{static_cast<int>(x - h.dx), static_cast<int>(y + h.dy)});
    if (w.frame != ms.last) p.line(ui::Point{x, y}, ui::Point{static_cast<int>(x + h.dx), static_cast<int>(y - h.dy)});
  }
  p.outlines(marks);
}

// Takes normalised time. Moves that stay on the same pixel cost nothing, and a cursor_x of -1
// means no line is on the bitmap, so there is none to erase.
void CPlot::MoveCursorLine(float n) {
  const int x = time_to_x(mapping(), n);
  if (x == cursor_x) return;
  const int old = cursor_x;
  invert([&](ui::Painter& p) {
    if (old >= 0) p.line(ui::Point{old, 0}, ui::Point{old, bottom});
    p.line(ui::Point{x, 0}, ui::Point{x, bottom});
  });
  cursor_x = x;
}

// ---- Mouse

void CPlot::band(ui::Point to) {
  const ui::Point from = press_point;
  const ui::Point old = last_point;
  const bool had = band_shown != 0;
  // The corners are put in order, so the band can be dragged in any direction from the press
  // point. The extra pixel keeps it visible when both points coincide.
  auto rect = [&](ui::Painter& p, ui::Point a, ui::Point b) {
    p.rectangle(ui::Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1});
  };
  invert([&](ui::Painter& p) {
    if (had) rect(p, from, old);
    rect(p, from, to);
  });
  band_shown = 1;
  last_point = to;
}

void CPlot::marker(ui::Point at) {
  const ui::Point old = marker_at_;
  const bool had = marker_shown_;
  invert([&](ui::Painter& p) {
    if (had) p.rectangle(ui::Rect{old.x - 2, old.y - 2, old.x + 3, old.y + 3});
    p.rectangle(ui::Rect{at.x - 2, at.y - 2, at.x + 3, at.y + 3});
  });
  marker_shown_ = true;
  marker_at_ = at;
}

void CPlot::zoom_to_band(ui::Point to) {
  if (path == nullptr) return;
  const PlotMapping m = mapping();
  const int x1 = std::min(press_point.x, to.x), x2 = std::max(press_point.x, to.x);
  const int y1 = std::min(press_point.y, to.y), y2 = std::max(press_point.y, to.y);
  const MoveSpan ms = span();
  // Whole frames, cut towards zero, and not before the window's start: a band from 10.7 to 20.3
  // shows frames 10 to 20.
  float first = static_cast<float>(static_cast<int>(std::max(x_to_frame(m, x1), static_cast<double>(first_frame))));
  float last = static_cast<float>(static_cast<int>(x_to_frame(m, x2)));
  if (last == first) last = first + 1;
  last = std::min(last, ms.last);
  const float ymax = static_cast<float>(y_to_value(m, y1)), ymin = static_cast<float>(y_to_value(m, y2));
  if (!(ymax > ymin) || !(last > first)) return;  // a band with no height or width changes nothing
  // Velocity is cut in the same proportion, so the band frames the same part of both curves. With
  // position from 0 to 100 and velocity from -10 to 10, a band from 25 to 75 leaves velocity from
  // -5 to 5. This uses the path's old range and so must come before that is replaced.
  if (axpath* v = path->velocity; v != nullptr && path->yrange != 0) {
    const float vmin = (ymin - path->ymin) * v->yrange / path->yrange + v->ymin;
    const float vmax = (ymax - path->ymin) * v->yrange / path->yrange + v->ymin;
    v->ymin = vmin;
    v->ymax = vmax;
    v->yrange = vmax - vmin;
  }
  path->ymax = ymax;
  path->ymin = ymin;
  path->yrange = ymax - ymin;
  first_frame = first;
  last_frame = last;
  path->xrange = last - first;
  Redraw();
}

void CPlot::pan_to(ui::Point to) {
  if (path == nullptr) return;
  const float xs = path->xscale == 0 ? 1.0f : path->xscale;
  // A lock of 2 allows vertical movement alone and 1 horizontal movement alone; 0 allows both.
  if (drag_lock != 2) {
    // The window moves against the mouse so that the curve follows it: 20 pixels to the right at 2
    // pixels per frame start the view 10 frames earlier.
    const float df = (press_point.x - to.x) / xs;
    first_frame += df;
    last_frame += df;
  }
  if (drag_lock != 1) {
    for (axpath* a : {path, path->velocity, path->acceleration}) {
      if (a == nullptr || a->yscale == 0) continue;
      // Each curve is shifted by its own scale, so all of them move by the same number of pixels.
      const float dv = (to.y - press_point.y) / a->yscale;
      a->ymax += dv;
      a->ymin += dv;
      a->ymid += dv;
    }
  }
  // The next event then measures from here. Without this, each one would add the whole drag again.
  press_point = to;
  Redraw();
}

// Hides this plot and also clears its entry in the shown flags, so that flip_screen will not bring
// it back. A plot without an owner belongs to the shared axis graphs.
void CPlot::remove_graph() {
  graphical& g = owner != nullptr ? *owner : graph_state().axis_graphs;
  if (g.plots < 2) return;  // the last graph stays
  shown = 0;
  g.plots--;
  int* flags = owner_shown != nullptr ? owner_shown : graph_state().shown.data();
  if (axis_index >= 0 && axis_index < kMaxGraphAxes) flags[axis_index] = 0;
  layout_plots(g);
}

// Switches between this plot alone and all plots whose flag is set. The flags are read but not
// written here, so they remember the full set while a single plot fills the window.
void CPlot::flip_screen() {
  graphical& g = owner != nullptr ? *owner : graph_state().axis_graphs;
  const int* flags = owner_shown != nullptr ? owner_shown : graph_state().shown.data();
  if (g.plots < 2) {
    g.plots = 0;
    for (CPlot* p = g.first_plot; p != nullptr; p = p->next) {
      p->shown = flags[p->axis_index] != 0 ? 1 : 0;
      g.plots += p->shown;
    }
  } else {
    for (CPlot* p = g.first_plot; p != nullptr; p = p->next) p->shown = p == this ? 1 : 0;
    g.plots = 1;
  }
  layout_plots(g);
}

// Returns the engine's index of the usable waypoint chosen for a frame, or -1 if the axis has
// none, in which case the three frame outputs are left untouched. With no neighbour on one side,
// prev is far below any frame and next is one past the end of the move; slope_select relies on the
// latter to recognise the last waypoint.
int CPlot::nearest_waypoint(float frame, float* frame_out, float* prev, float* next_frame, int* count) {
  const std::vector<Waypoint> w = waypoints_of(plot_type, path->axis, true);
  *count = static_cast<int>(w.size());
  if (w.empty()) return -1;
  // Finds the last waypoint at or before the frame, then steps on if the next one is strictly
  // nearer; the list must be in time order. With waypoints at 0, 10 and 20, frame 16 gives 20,
  // while frame 15 is a tie and stays at 10.
  std::size_t best = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i].frame <= frame) best = i;
  }
  if (best + 1 < w.size() && (w[best].frame > frame || w[best + 1].frame - frame < frame - w[best].frame)) ++best;
  *frame_out = w[best].frame;
  *prev = best > 0 ? w[best - 1].frame : -1.0e9f;
  *next_frame = best + 1 < w.size() ? w[best + 1].frame : span().last + 1;
  return w[best].index;
}

void CPlot::point_select(ui::Point at) {
  // -1 means nothing is selected, and point_move then does nothing for the rest of the drag.
  sel_ = -1;
  if (path == nullptr || path->shown != 1) return;
  const PlotMapping m = mapping();
  // A press in the label margin counts as one at the left edge of the curve.
  const int x = std::clamp(at.x, left, area.right);
  int count = 0;
  sel_ = nearest_waypoint(static_cast<float>(x_to_frame(m, x)), &sel_frame_, &sel_prev_, &sel_next_, &count);
  if (sel_ < 0) return;
  float v = 0;
  (void)editing::tio_get_point_v(sel_);
  (void)waypoint_value(plot_type, path->axis, &v);
  marker(ui::Point{frame_to_x(m, sel_frame_), value_to_y(m, v)});
}

void CPlot::point_move(ui::Point at, bool shift, bool final_step) {
  if (sel_ < 0 || path == nullptr) return;
  const PlotMapping m = mapping();
  // Without Shift the waypoint keeps its frame and just the value follows the mouse; with Shift
  // both do.
  const int x = shift ? std::clamp(at.x, left, area.right) : frame_to_x(m, sel_frame_);
  const float value = static_cast<float>(y_to_value(m, at.y));
  bool time_moved = false;
  // Selected again on every step, because the redraw of the step before may have walked the move
  // and left another waypoint current.
  if (editing::tio_get_point_v(sel_) != 0) return;
  set_value(value);
  if (shift) {
    const float wanted = static_cast<float>(static_cast<int>(x_to_frame(m, x)));
    // The neighbours' frames noted at the press are passed along with the wanted frame, and the
    // result, not the mouse's own frame, is what gets written.
    const float f = shifted_frame(wanted, sel_prev_, sel_next_, sel_frame_);
    if (f != sel_frame_) {
      (void)editing::tio_set_position_time_v(0, f);
      sel_frame_ = f;
      time_moved = true;
    }
  }
  (void)link::tio_precalc();
  if (time_moved) {
    RedrawChain();
  } else {
    Redraw();
  }
  // Drawn after the redraw, which has wiped the previous marker. The editor, by contrast, is
  // refreshed once, on release, and not on each step.
  if (!final_step) marker(ui::Point{frame_to_x(m, sel_frame_), value_to_y(m, value)});
  if (final_step && graph_services().refresh_editor) graph_services().refresh_editor();
}

// Writes to the current waypoint, so the caller must have selected or just inserted it.
void CPlot::set_value(float value) {
  if (plot_type == kPlotCartesian) {
    set_cart_value(path->axis, value);
  } else {
    (void)editing::tio_set_position_v(path->axis, value);
  }
}

void CPlot::blank_waypoint(ui::Point at) {
  if (path == nullptr) return;
  const PlotMapping m = mapping();
  float f = 0, prev = 0, nxt = 0;
  int count = 0;
  const int i = nearest_waypoint(static_cast<float>(x_to_frame(m, std::clamp(at.x, left, area.right))), &f, &prev, &nxt, &count);
  if (i < 0) return;
  const MoveSpan ms = span();
  // Waypoints at either end of the move cannot be blanked: in a move from 0 to 100, one at frame
  // 50 gives 0.5 and passes, while one at 100 gives 1 and is refused.
  const float n = (f - ms.first) / ms.length;
  if (n <= 0.0f || n >= 1.0f) {
    log_info("Not deleting the waypoint as the time was %3.2f\n", static_cast<double>(n));
    return;
  }
  // Selection comes after the search and the span, as both can step through the move.
  if (editing::tio_get_point_v(i) != 0) return;
  if (plot_type == kPlotCartesian) {
    // A blank cart needs the handles free: the engine would work it out again.
    (void)link::tio_set_waypoint_cart(path->axis, &kBlankCart);
    if (job_flag(engine::kFlagHandleMode) == 0) {
      (void)shell::warn_once(11);
      // The flag is set in the working flags, the stored settings and the engine alike, so that
      // the three agree.
      link::job_flags_working()[engine::kFlagHandleMode] = 1;
      storage::settings_state().config.jobflags.flags[engine::kFlagHandleMode] = 1;
      (void)link::tio_set_flag(engine::kFlagHandleMode, 1);
    }
  } else {
    (void)editing::tio_set_position_v(path->axis, blank_float());
  }
  (void)link::tio_precalc();
  Redraw();
  if (graph_services().refresh_editor) graph_services().refresh_editor();
}

void CPlot::insert_waypoint(ui::Point at) {
  if (path == nullptr) return;
  const PlotMapping m = mapping();
  const int x = std::clamp(at.x, left, area.right);
  // New waypoints go on whole frames, and the times compared with this one are rounded in the same
  // way.
  const float frame = static_cast<float>(std::round(x_to_frame(m, x)));
  const float value = static_cast<float>(y_to_value(m, at.y));
  int i = 0;
  link::Status s = editing::tio_first_waypoint_v();
  float t = 0;
  // Stops at the first waypoint at or after the wanted frame and leaves it current, ready to be
  // inserted before. With waypoints at 0, 50 and 100 and a click at 70, it stops at index 2.
  for (; s == 0; s = editing::tio_next_waypoint_v(), ++i) {
    (void)editing::tio_get_position_time(0, &t);
    if (std::round(t) >= frame) break;
  }
  if (s != 0) return;  // after the last waypoint: nothing to insert before
  log_info("Inserting waypoint at time %4.3f next to waypoint %4.3f\n", static_cast<double>(frame), static_cast<double>(t));
  // A waypoint already on this frame ends the matter, so that two do not share one time.
  if (std::round(t) == frame) {
    log_info("WTFO\n");
    return;
  }
  // The new waypoint takes index i and the one found moves up by one. It is then selected by that
  // index, and its time and value are set before the recalculation, which should see it complete.
  if (editing::tio_insert_waypoint_v() != 0) return;
  (void)editing::tio_get_point_v(i);
  (void)editing::tio_set_position_time_v(0, frame);
  set_value(value);
  (void)link::tio_precalc();
  Redraw();
  if (graph_services().refresh_editor) graph_services().refresh_editor();
}

void CPlot::stretch_to(ui::Point to) {
  if (path == nullptr || path->xscale == 0 || path->yscale == 0) return;
  const float dx = (press_point.x - to.x) / path->xscale;
  const float dy = (press_point.y - to.y) / path->yscale;
  const float xspan = last_frame - first_frame;
  // A zero span has nothing to scale by.
  if (xspan == 0 || path->yrange == 0) return;
  float xf = 1, yf = 1;
  if (drag_lock == 2) {
    yf = (path->yrange + dy) / path->yrange;
  } else if (drag_lock == 1) {
    xf = (xspan + dx) / xspan;
  } else {
    // Without a lock the horizontal movement sets the factor for both directions. Dragging 20
    // pixels right at 2 pixels per frame over a window of 100 frames gives dx = -10 and a factor
    // of 0.9: the window grows by 10 frames at each end, and each value range by a tenth of itself
    // at each end.
    xf = yf = (xspan + dx) / xspan;
  }
  if (xf != 1) {
    first_frame += dx;
    last_frame -= dx;
    path->xmax += (1 - xf) * xspan;
    path->xmin -= (1 - xf) * xspan;
    path->xrange = last_frame - first_frame;
    if (!(last_frame > first_frame)) {  // stretched past itself: keep one frame
      last_frame = first_frame + 1;
      path->xrange = 1;
    }
  }
  if (yf != 1) {
    for (axpath* a : {path, path->velocity, path->acceleration}) {
      if (a == nullptr) continue;
      const float w = (1 - yf) * a->yrange;
      if (!(a->ymax + w > a->ymin - w)) continue;  // would turn the range inside out
      a->ymax += w;
      a->ymin -= w;
      a->yrange = a->ymax - a->ymin;
      a->ymid = (a->ymax + a->ymin) / 2;
    }
  }
  // As in pan_to, the next event measures from this point, so a drag builds up in small stretches.
  press_point = to;
  Redraw();
}

// ---- Slope handles

void CPlot::slope_select(ui::Point at) {
  slope_sel_ = -1;
  if (path == nullptr) return;
  const PlotMapping m = mapping();
  float f = 0, prev = 0, nxt = 0;
  int count = 0;
  const int i = nearest_waypoint(static_cast<float>(x_to_frame(m, std::clamp(at.x, left, area.right))), &f, &prev, &nxt,
                                 &count);
  if (i < 0 || editing::tio_get_point_v(i) != 0) return;
  float v = 0;
  (void)waypoint_value(plot_type, path->axis, &v);
  slope_sel_ = i;
  // The waypoint's pixel position is kept for the whole drag, which is measured against it.
  slope_wp_ = ui::Point{frame_to_x(m, f), value_to_y(m, v)};
  const bool last = nxt > span().last;
  // Decides which half of the handle is being dragged. The last waypoint has no half on its right,
  // so there it is the left one wherever the press was.
  slope_back_ = last || at.x < slope_wp_.x;
  slope_mark_shown_ = false;
}

// The handle as the drag shows it: 40 pixels along the mouse direction,
// mirrored through the waypoint, with a dot at the dragged end.
void CPlot::slope_mark(ui::Point end) {
  const ui::Point wp = slope_wp_;
  auto draw = [&](ui::Painter& p, ui::Point e) {
    const ui::Point other{2 * wp.x - e.x, 2 * wp.y - e.y};
    p.line(other, e);
    p.ellipse(ui::Rect{e.x - 2, e.y - 2, e.x + 3, e.y + 3});
  };
  const ui::Point old = slope_mark_at_;
  const bool had = slope_mark_shown_;
  invert([&](ui::Painter& p) {
    if (had) draw(p, old);
    draw(p, end);
  });
  slope_mark_shown_ = true;
  slope_mark_at_ = end;
}

void CPlot::slope_drag(ui::Point at, bool shift) {
  if (slope_sel_ < 0) return;
  // The dragged end never crosses its waypoint.
  if (slope_back_ && at.x >= slope_wp_.x) at.x = slope_wp_.x - 1;
  if (!slope_back_ && at.x <= slope_wp_.x) at.x = slope_wp_.x + 1;
  // Curve type 7 and a Shift drag show just the handle's direction; nothing is written until
  // release, and after a Shift drag not even then. Otherwise every step changes the move.
  if (job_flag(engine::kFlagCurveType) == 7 || shift) {
    const double dx = at.x - slope_wp_.x, dy = at.y - slope_wp_.y;
    const double len = std::hypot(dx, dy);
    if (len == 0) return;
    // Brings the handle to 40 pixels whatever the mouse's distance: 30 across and 40 down is 50
    // long and becomes 24 and 32.
    slope_mark(ui::Point{slope_wp_.x + static_cast<int>(dx * 40 / len), slope_wp_.y + static_cast<int>(dy * 40 / len)});
    return;
  }
  slope_apply(at);
}

void CPlot::slope_apply(ui::Point at) {
  if (slope_sel_ < 0 || path == nullptr) return;
  // A press that hardly moved is a click, not a new slope.
  if (std::abs(at.x - press_point.x) <= 2 && std::abs(at.y - press_point.y) <= 2) return;
  // Repeated from slope_drag because the release comes here directly, with the raw mouse position.
  if (slope_back_ && at.x >= slope_wp_.x) at.x = slope_wp_.x - 1;
  if (!slope_back_ && at.x <= slope_wp_.x) at.x = slope_wp_.x + 1;
  HandleSetting h;
  // Both differences are turned round together, so either half of the handle gives the same slope:
  // 30 left and 20 down gives (30, 20), while 30 right and 20 up gives (-30, -20). If no setting
  // can be found, the waypoint is left as it was.
  if (!handle_setting(slope_wp_.x - at.x, at.y - slope_wp_.y, link::job_f32(jobs::jobf::kMoveSpeed), path->xscale,
                      path->yscale, h))
    return;
  if (editing::tio_get_point_v(slope_sel_) != 0) return;
  set_tension(plot_type, path->axis, h.tension);
  if (job_flag(engine::kFlagCurveType) == 6) set_gradient(plot_type, path->axis, h.gradient);
  log_level(5, "Gradient set to %f\n", static_cast<double>(h.gradient));
  (void)link::tio_precalc();
  Redraw();
  if (graph_services().refresh_editor) graph_services().refresh_editor();
}

// Takes the hand-set slope off one waypoint: a blank tension, for which draw_marks shows no
// handle, and a gradient of 2.
void CPlot::reset_point_slope(ui::Point at) {
  if (path == nullptr) return;
  float f = 0, prev = 0, nxt = 0;
  int count = 0;
  const int i = nearest_waypoint(static_cast<float>(x_to_frame(mapping(), std::clamp(at.x, left, area.right))), &f,
                                 &prev, &nxt, &count);
  if (i < 0 || editing::tio_get_point_v(i) != 0) return;
  set_tension(plot_type, path->axis, blank_float());
  set_gradient(plot_type, path->axis, 2.0f);
  (void)link::tio_precalc();
  Redraw();
  if (graph_services().refresh_editor) graph_services().refresh_editor();
}

void CPlot::reset_path_slopes() {
  if (path == nullptr) return;
  // The walk itself makes each waypoint current in turn, which is all the setters need. One
  // recalculation after the loop covers the lot.
  for (link::Status s = editing::tio_first_waypoint_v(); s == 0; s = editing::tio_next_waypoint_v()) {
    set_tension(plot_type, path->axis, blank_float());
    set_gradient(plot_type, path->axis, blank_float());
  }
  (void)link::tio_precalc();
  Redraw();
  if (graph_services().refresh_editor) graph_services().refresh_editor();
}

// The flag is 0 from the left button and 1 from the middle one in curve mode, and is written to
// the waypoint nearest the mouse.
void CPlot::set_reversal(ui::Point at, int stopped) {
  if (path == nullptr) return;
  float f = 0, prev = 0, nxt = 0;
  int count = 0;
  const int i = nearest_waypoint(static_cast<float>(x_to_frame(mapping(), std::clamp(at.x, left, area.right))), &f,
                                 &prev, &nxt, &count);
  if (i < 0 || editing::tio_get_point_v(i) != 0) return;
  if (plot_type == kPlotCartesian) {
    (void)link::tio_set_wp_virtual_fairing_flag(path->axis, static_cast<float>(stopped));
  } else {
    (void)link::tio_set_wp_fairing_flag(path->axis, static_cast<float>(stopped));
  }
  (void)link::tio_precalc();
  Redraw();
  if (graph_services().refresh_editor) graph_services().refresh_editor();
}

// ---- The spread edit of a recorded move

void CPlot::range_start(ui::Point at) {
  // Set again at the very end, so if anything fails on the way, the drag and the release both do
  // nothing.
  range_on_ = false;
  if (path == nullptr) return;
  const PlotMapping m = mapping();
  const MoveSpan ms = span();
  const int r = clamp_edit_range(graph_state().edit_range);
  range_frame_ = static_cast<float>(static_cast<int>(x_to_frame(m, std::clamp(at.x, left, area.right))));
  // The curve's own value at the pressed frame; range_apply sends the edit as a difference from
  // it.
  if (run_position(plot_type, path->axis, (range_frame_ - ms.first) / ms.length, &range_value_) != 0) return;
  range_w_ = range_weights(r);
  const std::size_t n = range_w_.size();
  range_x_.assign(n, -1);
  range_y_.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    // Entry i belongs to the frame i places after the start of the range: around frame 50 with a
    // range of 3, entry 0 is frame 47 and entry 3 is frame 50 itself.
    const float f = range_frame_ - static_cast<float>(r) + static_cast<float>(i);
    if (f < ms.first || f > ms.last) continue;  // outside the move: no dot
    float v = 0;
    if (run_position(plot_type, path->axis, (f - ms.first) / ms.length, &v) != 0) continue;
    // Entries that were skipped keep an x of -1, which the dot loops take as "no dot", while their
    // places in the list still match the weights.
    range_x_[i] = frame_to_x(m, f);
    range_y_[i] = value_to_y(m, v);
  }
  range_on_ = true;
  range_dy_ = 0;
  range_dots_shown_ = false;
  range_dots(0);
}

void CPlot::range_dots(int dy) {
  const int old = range_dy_;
  const bool had = range_dots_shown_;
  auto dots = [&](ui::Painter& p, int d) {
    for (std::size_t i = 0; i < range_x_.size(); ++i) {
      if (range_x_[i] < 0) continue;
      // Each dot moves by its weight's share of the drag: with a drag of 20 pixels, a weight of
      // 0.5 moves its dot by 10.
      const int y = range_y_[i] + static_cast<int>(d * range_w_[i]);
      p.line(ui::Point{range_x_[i], y}, ui::Point{range_x_[i] + 1, y});
    }
  };
  invert([&](ui::Painter& p) {
    if (had) dots(p, old);
    dots(p, dy);
  });
  range_dots_shown_ = true;
  range_dy_ = dy;
}

void CPlot::range_drag(ui::Point at) {
  if (range_on_) range_dots(at.y - press_point.y);
}

void CPlot::range_apply(ui::Point at, bool shift) {
  if (!range_on_ || path == nullptr) return;
  range_on_ = false;
  // Must compute the same pixels as range_dots, down to the rounding, or parts of the dots would
  // stay behind.
  if (range_dots_shown_) {  // erase the dots
    const int d = range_dy_;
    range_dots_shown_ = false;
    invert([&](ui::Painter& p) {
      for (std::size_t i = 0; i < range_x_.size(); ++i) {
        if (range_x_[i] < 0) continue;
        const int y = range_y_[i] + static_cast<int>(d * range_w_[i]);
        p.line(ui::Point{range_x_[i], y}, ui::Point{range_x_[i] + 1, y});
      }
    });
  }
  if (shift) return;  // abandoned
  const int r = clamp_edit_range(graph_state().edit_range);
  // The edit covers the frames from range_frame_ - r to range_frame_ + r, and its size is the
  // change from the value at the press: a curve at 10 dragged to 12 sends 2. The calls that
  // describe the edit come first and item 5 goes last, after all of them.
  const float value = static_cast<float>(y_to_value(mapping(), at.y));
  (void)link::tio_mimic_edit(0, range_frame_ - static_cast<float>(r));
  (void)link::tio_mimic_edit(1, range_frame_ + static_cast<float>(r));
  (void)link::tio_mimic_edit(2, value - range_value_);
  (void)link::tio_mimic_edit(4, static_cast<float>(path->axis));
  (void)link::tio_mimic_edit(3, plot_type == kPlotCartesian ? 1.0f : 0.0f);
  (void)link::tio_mimic_edit(5, 0.0f);
  Redraw();
  if (graph_services().refresh_editor) graph_services().refresh_editor();
}

// ---- Smoothing zones

void CPlot::zone_drag(ui::Point at) {
  const ui::Rect old = zone;
  const bool had = zone_shown_;
  // Runs over nearly the full height, since the zone is a stretch of time and the mouse's y does
  // not matter. The right edge is exclusive, hence the extra pixel.
  const ui::Rect now{std::min(press_point.x, at.x), 2, std::max(press_point.x, at.x) + 1, bottom - 2};
  invert([&](ui::Painter& p) {
    if (had) p.rectangle(old);
    p.rectangle(now);
  });
  zone = now;
  zone_shown_ = true;
}

void CPlot::zone_set(ui::Point at) {
  const PlotMapping m = mapping();
  const int x1 = std::min(press_point.x, at.x), x2 = std::max(press_point.x, at.x);
  zone = ui::Rect{x1, 2, x2 + 1, bottom - 2};
  (void)link::tio_set_smoothing(0, static_cast<float>(x_to_time(m, x1)));
  (void)link::tio_set_smoothing(1, static_cast<float>(x_to_time(m, x2)));
  (void)link::tio_set_smoothing(2, 1.0f);
  zone_selected = 1;
}

void CPlot::smooth(bool super) {
  if (path == nullptr) return;
  // Without a selected zone the whole move is smoothed, from 0 to 1.
  if (zone_selected == 0) {
    (void)link::tio_set_smoothing(0, 0.0f);
    (void)link::tio_set_smoothing(1, 1.0f);
    (void)link::tio_set_smoothing(2, 1.0f);
  } else {
    // Taking 1 from the right edge here undoes the extra pixel that zone_set added.
    const PlotMapping m = mapping();
    (void)link::tio_set_smoothing(0, static_cast<float>(x_to_time(m, zone.left)));
    (void)link::tio_set_smoothing(1, static_cast<float>(x_to_time(m, zone.right - 1)));
  }
  (void)editing::getnthaxis_v(path->axis);
  (void)link::tio_super_smooth((plot_type == kPlotCartesian ? 1 : 0) + (super ? 16 : 0));
  Redraw();
  if (graph_services().refresh_editor) graph_services().refresh_editor();
}

void CPlot::zone_done() {
  zone_selected = 0;
  Redraw();
}

void CPlot::on_mouse(const ui::MouseEvent& e) {
  using ui::MouseAction;
  using ui::MouseButton;
  const bool shift = (e.modifiers & ui::kModShift) != 0;
  const bool alt = (e.modifiers & ui::kModAlt) != 0;
  const bool ctrl = (e.modifiers & ui::kModControl) != 0;
  GraphState& g = graph_state();
  const int mode = g.graph_mode;
  // Slope edits need a curve type that has handles and are off on a recorded move.
  const bool slopes = slopes_flag() && mimic == 0;
  auto undo = [](int action) {
    if (graph_services().save_undo) graph_services().save_undo(action);
  };
  auto locks = [&] {
    drag_lock = 0;
    // With Alt, a press in the value labels restricts the drag to the values and one below the
    // frame axis restricts it to the frames; elsewhere both move.
    if (pan_key != 0) drag_lock = e.pos.x < left ? 2 : (e.pos.y > bottom ? 1 : 0);
  };
  // With Ctrl the left button stands for the middle one.
  MouseButton button = e.button;
  if (button == MouseButton::Left && ctrl && e.action != MouseAction::Move) button = MouseButton::Middle;
  switch (e.action) {
    case MouseAction::Press:
      press_point = last_point = e.pos;
      pan_key = alt ? 1 : 0;
      zoom_key = ctrl ? 1 : 0;
      band_shown = 0;
      if (button == MouseButton::Left) {
        set_focus();
        left_down_ = true;
        if (pan_key || zoom_key) return;
        if (mode == kModeEdit) {
          // Undo is saved before the edit, here and in the other editing cases, so that it holds
          // the state being changed.
          undo(20);
          if (mimic != 0) {
            range_start(e.pos);
          } else {
            point_select(e.pos);
          }
        } else if (mode == kModePosVel && path != nullptr) {
          path->shown = path->shown == 1 ? 0 : 1;
          Redraw();
        } else if (mode == kModeSlope && slopes) {
          undo(22);
          slope_select(e.pos);
        } else if (mode == kModeCurve) {
          undo(21);
          set_reversal(e.pos, 0);
        }
      } else if (button == MouseButton::Middle) {
        middle_down_ = true;
        // Both keys together cancel each other, which leaves a plain middle click.
        if (pan_key && zoom_key) pan_key = zoom_key = 0;
        locks();
        if (pan_key) return;
        if (mode == kModeZoom) {
          remove_graph();
        } else if (mode == kModeEdit) {
          undo(18);
          blank_waypoint(e.pos);
        } else if (mode == kModePosVel && path != nullptr && path->velocity != nullptr) {
          path->velocity->shown = path->velocity->shown == 1 ? 0 : 1;
          // The companion's range depends on whether it is shown, so it has to be fitted again
          // before the redraw; this also returns the view to the whole move.
          Fit();
          Redraw();
        } else if (mode == kModeSlope && slopes) {
          undo(23);
          reset_point_slope(e.pos);
        } else if (mode == kModeSmooth) {
          undo(26);
          smooth(shift);
        } else if (mode == kModeCurve) {
          undo(21);
          set_reversal(e.pos, 1);
        }
      } else if (button == MouseButton::Right) {
        right_down_ = true;
        locks();
        if (pan_key || zoom_key) return;
        if (mode == kModeZoom) {
          flip_screen();
        } else if (mode == kModeEdit) {
          undo(15);
          insert_waypoint(e.pos);
        } else if (mode == kModePosVel && path != nullptr && path->acceleration != nullptr) {
          path->acceleration->shown = path->acceleration->shown == 1 ? 0 : 1;
          Fit();
          Redraw();
        } else if (mode == kModeSlope && slopes) {
          reset_path_slopes();
        } else if (mode == kModeSmooth) {
          zone_done();
        }
      }
      return;
    case MouseAction::Move:
      if (pan_key != 0 && (middle_down_ || right_down_)) {
        if (shift && drag_lock == 0) {
          const int dx = std::abs(e.pos.x - press_point.x), dy = std::abs(e.pos.y - press_point.y);
          // Shift settles the drag on the direction that has moved further, as soon as the two
          // differ: 5 across and 2 down locks it to the frames. The lock then lasts until the next
          // middle or right press.
          if (dx != dy) drag_lock = dx > dy ? 1 : 2;
        }
        ui::Point to = e.pos;
        if (drag_lock == 1) to.y = press_point.y;
        if (drag_lock == 2) to.x = press_point.x;
        // The middle button together with the left one, or the right button alone, stretches; the
        // middle button alone pans.
        if ((middle_down_ && left_down_) || right_down_) {
          stretch_to(to);
        } else {
          pan_to(to);
        }
        return;
      }
      // While the left button is held the readouts are not rewritten, though the position is still
      // noted.
      Readout(e.pos.x, e.pos.y, !left_down_);
      if (!left_down_ || zoom_key != 0 || pan_key != 0) return;
      if (mode == kModeZoom) {
        band(e.pos);
      } else if (mode == kModeEdit) {
        if (mimic != 0) {
          range_drag(e.pos);
        } else {
          point_move(e.pos, shift, false);
        }
      } else if (mode == kModeSlope && slopes) {
        slope_drag(e.pos, shift);
      } else if (mode == kModeSmooth && mimic != 0) {
        zone_drag(e.pos);
      }
      return;
    case MouseAction::Release:
      if (button == MouseButton::Left) {
        // A release without a press that began in this plot is ignored, for example when the
        // button went down elsewhere.
        const bool was_down = left_down_;
        left_down_ = false;
        if (!was_down || pan_key || zoom_key) return;
        if (mode == kModeZoom && band_shown) {
          zoom_to_band(e.pos);
        } else if (mode == kModeEdit) {
          if (mimic != 0) {
            range_apply(e.pos, shift);
          } else {
            point_move(e.pos, shift, true);
            sel_ = -1;
          }
        } else if (mode == kModeSlope && mimic == 0) {
          if (!shift) slope_apply(e.pos);
          slope_sel_ = -1;
          // A mark is still on the bitmap after a Shift drag, or when slope_apply changed nothing,
          // because neither case has redrawn the plot.
          if (slope_mark_shown_) Redraw();
        } else if (mode == kModeSmooth && mimic != 0) {
          zone_set(e.pos);
        }
      } else if (button == MouseButton::Middle) {
        const bool ctrl_left = e.button == MouseButton::Left;
        if (ctrl_left) left_down_ = false;
        middle_down_ = false;
        if (pan_key) {
          pan_to(e.pos);
        } else if (zoom_key) {
          stretch_to(e.pos);  // the whole drag at once
        }
        pan_key = 0;
        zoom_key = 0;
      } else if (button == MouseButton::Right) {
        right_down_ = false;
      }
      return;
    case MouseAction::DoubleClick:
      // Clearing the mark makes Fit check the limits again, so a double click is a full refresh of
      // the view.
      g.limits_valid = 0;
      Fit();
      Redraw();
      return;
    default: return;
  }
}

// Fits each plot of the window and leaves the painting for later. Clearing the shared mark first
// lets the next drawing try one recalculation again if its samples fail.
void fit_window(graphical& g) {
  graph_state().precalc_tried = false;
  for (CPlot* p = g.first_plot; p != nullptr; p = p->next) {
    p->Fit();
    p->invalidate();
  }
}

}  // namespace tavix::graphs
