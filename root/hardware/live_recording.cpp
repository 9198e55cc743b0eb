/*
 * Samples the commands of the learning axes during a move and fits cubics through them, appended
 * to each axis's recorded curve. posrecs_ini fixes which axes learn and comes before a move's
 * first recordaxes; recordaxes then runs once a tick, and mimlearn_stopaxes closes the curves at
 * the stop. One index_ and one counter_ serve the learning axes together, so they are sampled on
 * the same ticks and their segments close together.
 */
#include "root/hardware/live_recording.h"

#include <algorithm>

#include "root/core/state/controller_log.h"
#include "root/curves/cseg.h"

namespace tavix::hw {

using namespace root::rs;  // NOLINT: the run states read best unqualified here

namespace {

bool learn_state(std::int16_t ms) { return ms == 1 || ms == 2; }

// The move's value at t: the segment holding t, else the nearest end.
double move_value(const root::cseg* head, double t) {
  const root::cseg* seg = root::cseg_find(head, nullptr, static_cast<float>(t));
  if (seg == nullptr) {
    seg = head;
    if (t > head->start) {
      while (seg->next != nullptr) seg = seg->next;
    }
  }
  return root::cseg_eval(seg, t);
}

}  // namespace

bool LiveRecorder::own_controller(int a) const {
  return s_.axes.axis[static_cast<std::size_t>(a)].mimic_controller == a;
}

void LiveRecorder::posrecs_ini(int granularity) {
  root::AxisTables& t = s_.axes;
  const int n = std::min(t.naxes, root::kMaxAxes);
  learning_.fill(false);
  for (int a = 0; a < n; ++a) {
    const auto i = static_cast<std::size_t>(a);
    if (!learn_state(t.mimic_state[i])) continue;
    learning_[i] = true;
    posrecs_[i].fill(0);
    // The move being replaced; its search cache points into it.
    s_.eval.curves.recorded_cache[i] = nullptr;
    s_.eval.curves.recorded[i].reset();
  }
  g_ = std::clamp(granularity, 0, 2);
  index_ = 0;
  counter_ = 0;
}

void LiveRecorder::recordaxes() {
  const int st = s_.run.r_runstate;
  // index_ is the next slot to fill. At 2 or 3 a segment is under way and sampling goes on to
  // complete it; at 1 only the sample shared with the last segment is held, so there is nothing to
  // finish.
  const bool finishing = (st == R_PSTR || st == R_STPG) && index_ >= 2;
  if (st != R_RUNN && !finishing) return;
  // With g_ = 2, ticks 1 and 2 only count and tick 3 samples, so the first four samples fall on
  // ticks 3, 6, 9 and 12.
  if (counter_ < g_) {
    ++counter_;
    return;
  }
  counter_ = 0;
  if (index_ < 0 || index_ > 3) index_ = 0;
  root::AxisTables& t = s_.axes;
  const double now = s_.run.r_rtime;
  const double tstep = s_.run.r_timeinc;
  const int n = std::min(t.naxes, root::kMaxAxes);
  const int cam = s_.camaxis();
  for (int a = 0; a < n; ++a) {
    const auto i = static_cast<std::size_t>(a);
    if (!learning_[i]) continue;
    int src = a;
    const int ctl = t.axis[i].mimic_controller;
    if (a == cam && ctl > 0 && t.valid_axis(ctl)) src = ctl;
    std::array<std::int32_t, 4>& buf = posrecs_[i];
    buf[static_cast<std::size_t>(index_)] = t.cmd(src);
    if (index_ != 3) continue;
    root::CsegChain& move = s_.eval.curves.recorded[i];
    const root::cseg* last = move.tail();
    const bool empty = last == nullptr;
    // Four samples span three gaps of g_ + 1 ticks. With g_ = 2, tstep 0.001 and now 0.012, the
    // first segment starts at 0.012 - 0.009 = 0.003; later ones start at the last end.
    double start = empty ? now - (3.0 * g_ + 3.0) * tstep : last->end;
    double end = now;
    if (own_controller(a)) {
      // A controller is read a tick late through the board: its samples
      // belong three ticks earlier.
      if (empty) start -= 3.0 * tstep;
      end -= 3.0 * tstep;
    }
    root::CsegChain seg = root::cseg_from4(static_cast<float>(buf[0]), static_cast<float>(buf[1]),
                                           static_cast<float>(buf[2]), static_cast<float>(buf[3]),
                                           static_cast<float>(start), static_cast<float>(end - start));
    if (!seg) {
      root::logmsg("R: Out of memory recording axis %d STOP!!!\n", a);
      root::logmsg("S Out of memory recording axis %d STOP!!!\n", a);
    } else {
      (void)move.append(std::move(seg));
    }
    buf[0] = buf[3];
  }
  index_ = static_cast<std::int16_t>(index_ == 3 ? 1 : index_ + 1);
}

std::int16_t LiveRecorder::mimlearn_stopaxes() {
  root::AxisTables& t = s_.axes;
  const int n = std::min(t.naxes, root::kMaxAxes);
  const double now = s_.run.r_rtime;
  const double tstep = s_.run.r_timeinc;
  for (int a = 0; a < n; ++a) {
    const auto i = static_cast<std::size_t>(a);
    if (!learning_[i]) continue;
    root::CsegChain& move = s_.eval.curves.recorded[i];
    root::cseg* last = move.tail();
    if (last == nullptr) {
      root::logmsg("Z: No mimic CSEGs for a learn axis I:%d     \n", a);
      return 12;
    }
    // Half a step of tolerance absorbs rounding in the clock: with tstep 0.001 the end counts as
    // reached from 0.9995. An axis that is its own controller ends three ticks short, so it still
    // needs a closing segment.
    if (now >= 1.0 - tstep / 2.0 && !own_controller(a)) {
      last->end = 1.0f;
      continue;
    }
    // The samples taken since the last segment, placed last, preceded by
    // the move's own values stepping back from its end.
    const double d = (g_ + 1.0) * tstep;
    // index_ samples are held, slot 0 lying at last->end. With two held, d = 0.003 and an end of
    // 0.012, the four points lie at 0.006, 0.009, 0.012 and 0.015: two from the move, then the two
    // samples.
    const int pending = std::clamp<int>(index_, 1, 4);
    float v[4] = {};
    for (int j = 0; j < pending; ++j) v[4 - pending + j] = static_cast<float>(posrecs_[i][static_cast<std::size_t>(j)]);
    for (int k = 1; k <= 4 - pending; ++k) v[4 - pending - k] = static_cast<float>(move_value(move.get(), last->end - k * d));
    const double first = last->end - (4 - pending) * d;
    root::CsegChain seg = root::cseg_from4(v[0], v[1], v[2], v[3], static_cast<float>(first), static_cast<float>(3.0 * d));
    if (!seg) {
      root::logmsg("R: Memory allocation error\n");
      root::logmsg("S: Stop Memory allocation error\n");
      continue;
    }
    seg->end = 1.0f;  // the cubic carries on to the move's end
    (void)move.append(std::move(seg));
  }
  // Moves of axes no longer learning or playing start at 0: a first segment
  // that starts later is redrawn from 0 through its own values.
  for (int a = 0; a < n; ++a) {
    const auto i = static_cast<std::size_t>(a);
    const std::int16_t ms = t.mimic_state[i];
    root::CsegChain& move = s_.eval.curves.recorded[i];
    if (ms == 1 || ms == 2 || ms == 3 || !move || !(move->start > 0.0f)) continue;
    const root::cseg* head = move.get();
    const double e = head->end;
    // The four points come from the old cubic itself, extended back to 0, so its shape stays: for
    // e = 0.6 they lie at 0, 0.2, 0.4 and 0.6.
    root::CsegChain seg = root::cseg_from4(static_cast<float>(root::cseg_eval(head, 0.0)),
                                           static_cast<float>(root::cseg_eval(head, e / 3.0)),
                                           static_cast<float>(root::cseg_eval(head, 2.0 * e / 3.0)),
                                           static_cast<float>(root::cseg_eval(head, e)), 0.0f,
                                           static_cast<float>(e));
    if (!seg) continue;
    // The rest is detached before the old head is replaced, since assigning to move frees what it
    // still holds. A failed allocation above leaves the old curve untouched.
    root::CsegChain rest = move.split_after(move.get());
    s_.eval.curves.recorded_cache[i] = nullptr;
    move = std::move(seg);
    (void)move.append(std::move(rest));
  }
  return 0;
}

}  // namespace tavix::hw
