/*
 * Samples axis commands and cart values tick by tick during a run and joins them, four samples at
 * a time, into chains of time segments. The ini methods come first: they fix which axes and carts
 * learn, empty their old chains and set the sampling interval. recordaxes and recordcarts then
 * expect a call on every tick, since the cached chain tails last only across consecutive ticks.
 * Axis pre-roll goes to a chain of its own, closed when the first shooting sample is due. The stop
 * methods finish each learned move so that it reaches time 1.0. Axis pre-roll and shooting share
 * one sample buffer per axis.
 */
#include "root/hardware/live/live_recording.h"

#include <algorithm>
#include <cmath>

#include "root/core/commands/curve_transfer.h"
#include "root/core/state/controller_log.h"

namespace tavix::hw {

using namespace root::rs;  // NOLINT: the run states read best unqualified here

namespace {

bool learn_state(std::int16_t ms) { return ms == 1 || ms == 2; }

// The move's value at t: the segment holding t, else the nearest end.
double move_value(const root::cseg* head, double t) {
  // No segment holds t when it lies before the first, after the last or in a gap; the last segment
  // then serves any t past the head's start. It is evaluated at t itself, not at its own end time.
  // head must not be null.
  const root::cseg* seg = root::cseg_find(head, nullptr, static_cast<float>(t));
  if (seg == nullptr) {
    seg = head;
    if (t > head->start) {
      while (seg->next != nullptr) seg = seg->next;
    }
  }
  return root::cseg_eval(seg, t);
}

// Outside R_RUNN, sampling goes on only to finish a group of four already under way. With index 2,
// samples 2 and 3 are still taken, the segment is written, the index returns to 1 and recording
// stops.
bool shooting_phase(int st, std::int16_t index) { return st == R_RUNN || ((st == R_PSTR || st == R_STPG) && index >= 2); }

}  // namespace

bool LiveRecorder::own_controller(int a) const {
  return s_.axes.axis[static_cast<std::size_t>(a)].mimic_controller == a;
}

// Takes ownership of seg and puts it at the end of chain, moving tail along. A null tail on a
// filled chain is looked up first, and on an empty chain any old tail value is overwritten. An
// empty seg, as after a failed allocation, returns false and leaves chain and tail untouched.
bool LiveRecorder::link(root::CsegChain& chain, root::cseg*& tail, root::CsegChain seg) {
  if (!seg) return false;
  root::cseg* s = seg.release();
  if (!chain || tail == nullptr) {
    if (chain) {
      tail = chain.tail();
    } else {
      chain.reset(s);
      tail = s;
      return true;
    }
  }
  root::cseg_unindex(chain.get());  // an index would no longer describe the chain
  tail->next = s;
  s->prev = tail;
  tail = s;
  return true;
}

// Cached tails are raw pointers into chains owned elsewhere, so they are kept only if the last
// call was on this tick or the one before. After tick 100, ticks 100 and 101 keep them and 102
// drops them. Callers that append to a filled chain then find its tail again.
void LiveRecorder::keep_tails(std::int64_t& last_tick, bool carts) {
  const std::int64_t now = s_.timing.total_ticks;
  if (now != last_tick && now != last_tick + 1) {
    if (carts) {
      cart_tail_.fill(nullptr);
    } else {
      tail_.fill(nullptr);
      pre_tail_.fill(nullptr);
    }
  }
  last_tick = now;
}

// The granularity is the number of ticks skipped between samples, so 0 samples on every tick.
// Negative input becomes 0.
int bounded_granularity(int granularity) { return std::clamp(granularity, 0, kMaxMimicGranularity); }

void LiveRecorder::posrecs_ini(int granularity) {
  root::AxisTables& t = s_.axes;
  root::CurveStore& store = root::curve_store();
  const int n = std::min(t.naxes, root::kMaxAxes);
  // Later methods test this flag rather than mimic_state, so the set of learning axes stays as it
  // was at this call even if a state changes during the run.
  learning_.fill(false);
  tail_.fill(nullptr);
  pre_tail_.fill(nullptr);
  for (int a = 0; a < n; ++a) {
    const auto i = static_cast<std::size_t>(a);
    if (!learn_state(t.mimic_state[i])) continue;
    learning_[i] = true;
    posrecs_[i].fill(0);
    // The move being replaced; its search cache points into it. Its pre-roll
    // recording goes with it, or the next pre-roll would be put after it.
    s_.eval.curves.recorded_cache[i] = nullptr;
    s_.eval.curves.recorded[i].reset();
    store.axis_mimic_preroll[i].reset();
  }
  g_ = bounded_granularity(granularity);
  index_ = 0;
  counter_ = 0;
  pre_index_ = 0;
  pre_counter_ = 0;
}

void LiveRecorder::cartposrecs_ini(int granularity) {
  root::CurveStore& store = root::curve_store();
  // As with the axes, the choice is fixed here. A cart that is not learning keeps its stored move.
  cart_learning_.fill(false);
  cart_tail_.fill(nullptr);
  for (int c = 0; c < kLearnCarts; ++c) {
    const auto i = static_cast<std::size_t>(c);
    if (!learn_state(s_.axes.cart_mimic_state[i])) continue;
    cart_learning_[i] = true;
    cartposrecs_[i].fill(0.0f);
    cart_last_[i].fill(0.0f);
    store.cart_mimic[i].reset();
    s_.eval.curves.cart_cache[i] = nullptr;
  }
  cart_g_ = bounded_granularity(granularity);
  cart_index_ = 0;
  cart_counter_ = 0;
}

// The next append or stop looks the tail up in the stored chain again, so a chain changed
// elsewhere is not extended through a stale pointer. Out-of-range cart numbers are ignored.
void LiveRecorder::forget_cart(int cart) {
  if (cart >= 0 && cart < kLearnCarts) cart_tail_[static_cast<std::size_t>(cart)] = nullptr;
}

void LiveRecorder::record_preroll() {
  // The first sample on the first tick; then one every g + 1 ticks.
  if (pre_index_ != 0) {
    if (pre_counter_ < g_) {
      ++pre_counter_;
      return;
    }
  }
  pre_counter_ = 0;
  if (pre_index_ < 0 || pre_index_ > 3) pre_index_ = 0;
  root::AxisTables& t = s_.axes;
  root::CurveStore& store = root::curve_store();
  const double now = s_.run.r_rtime;
  const double tstep = s_.run.r_timeinc;
  const int n = std::min(t.naxes, root::kMaxAxes);
  const int cam = s_.camaxis();
  for (int a = 0; a < n; ++a) {
    const auto i = static_cast<std::size_t>(a);
    if (!learning_[i]) continue;
    int src = a;
    const int ctl = t.axis[i].mimic_controller;
    // The camera axis records its controller's command when it has a valid one, but the samples
    // still go into the camera axis's own buffer and chain.
    if (a == cam && ctl > 0 && t.valid_axis(ctl)) src = ctl;
    std::array<std::int32_t, 4>& buf = posrecs_[i];
    buf[static_cast<std::size_t>(pre_index_)] = t.cmd(src);
    if (pre_index_ != 3) continue;
    root::CsegChain& pre = store.axis_mimic_preroll[i];
    if (pre && pre_tail_[i] == nullptr) pre_tail_[i] = pre.tail();
    if (pre && pre_tail_[i] == nullptr) {
      root::logmsg("R: Null cslast ax %d should not be\n", a + 1);
      continue;
    }
    // A later record starts where the previous one ended, leaving no gap. The first reaches back
    // over three sample intervals: with g_ 4 and a 0.01 tick, that is 0.15 before now.
    double start = pre ? pre_tail_[i]->end : now - 3.0 * (g_ + 1.0) * tstep;
    double end = now;
    if (own_controller(a)) {
      // Only a first record needs its start moved, because a later one starts from an end that was
      // already shifted.
      if (!pre) start -= 3.0 * tstep;
      end -= 3.0 * tstep;
    }
    // The four samples kept as they are: a record of raw samples.
    root::CsegChain rec = root::cseg_const(static_cast<float>(buf[0]), static_cast<float>(start));
    if (rec) {
      rec->end = static_cast<float>(end);
      for (std::size_t k = 1; k < 4; ++k) rec->coef[k] = static_cast<float>(buf[k]);
    }
    if (!link(pre, pre_tail_[i], std::move(rec))) root::logmsg("S: Out of memory recording axis %d \n", a);
    // The last sample is also the first of the next record, which is why the index goes from 3
    // back to 1 and each further record needs just three new samples.
    buf[0] = buf[3];
  }
  pre_index_ = static_cast<std::int16_t>(pre_index_ == 3 ? 1 : pre_index_ + 1);
}

void LiveRecorder::join_preroll(double now) {
  root::CurveStore& store = root::curve_store();
  const int n = std::min(s_.axes.naxes, root::kMaxAxes);
  // pre_index_ doubles as the number of samples waiting in posrecs_. Right after a full record it
  // is 1, and the only one waiting is the sample carried over.
  const int pending = std::clamp<int>(pre_index_, 1, 4);
  int carts = 0;
  for (bool c : cart_learning_) carts += c ? 1 : 0;
  insert_[0].store(static_cast<float>(now), std::memory_order_relaxed);
  insert_[1].store(static_cast<float>(pending), std::memory_order_relaxed);
  insert_[2].store(static_cast<float>(pre_counter_), std::memory_order_relaxed);
  insert_[3].store(static_cast<float>(pending), std::memory_order_relaxed);
  insert_[4].store(static_cast<float>(carts), std::memory_order_relaxed);
  for (int a = 0; a < n; ++a) {
    const auto i = static_cast<std::size_t>(a);
    root::cseg* last = pre_tail_[i];
    // An axis without a cached pre-roll tail, because nothing was recorded or the ticks were not
    // consecutive, gets no closing record.
    if (!learning_[i] || last == nullptr) continue;
    // The samples taken since the last record, placed last, preceded by the
    // last record's own samples.
    float v[4] = {};
    for (int j = 0; j < pending; ++j) v[4 - pending + j] = static_cast<float>(posrecs_[i][static_cast<std::size_t>(j)]);
    // With 3 pending, v[1] to v[3] are the new samples and v[0] is the record's coef[2]. Its
    // coef[3] is never used, since the same sample is already waiting as posrecs_[0].
    for (int k = 1; k <= 4 - pending; ++k) v[4 - pending - k] = last->coef[3 - k];
    root::CsegChain rec = root::cseg_const(v[0], last->end);
    if (rec) {
      rec->end = static_cast<float>(now);
      for (std::size_t k = 1; k < 4; ++k) rec->coef[k] = v[k];
    }
    if (!link(store.axis_mimic_preroll[i], pre_tail_[i], std::move(rec))) {
      root::logmsg("S: Out of memory recording axis %d \n", a);
      break;
    }
  }
  pre_tail_.fill(nullptr);
}

void LiveRecorder::recordaxes() {
  const int st = s_.run.r_runstate;
  // Runs ahead of the state and interval checks, so that ticks on which no sample is taken still
  // count as consecutive and the tails survive them.
  keep_tails(last_tick_, false);
  if (st == R_PRER || st == R_CPRE) {
    record_preroll();
    return;
  }
  if (!shooting_phase(st, index_)) return;
  // Unlike the pre-roll, the first sample also waits: with g_ 4 it is taken on the fifth shooting
  // tick.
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
  // Must come before the sampling loop, which overwrites posrecs_[i][0] while the pre-roll samples
  // still wait there.
  if (index_ == 0) join_preroll(now);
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
    if (move && tail_[i] == nullptr) tail_[i] = move.tail();
    const root::cseg* last = tail_[i];
    const bool empty = !move;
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
    if (!link(move, tail_[i], std::move(seg))) {
      root::logmsg("R: Out of memory recording axis %d STOP!!!\n", a);
      root::logmsg("S Out of memory recording axis %d STOP!!!\n", a);
    }
    buf[0] = buf[3];
  }
  index_ = static_cast<std::int16_t>(index_ == 3 ? 1 : index_ + 1);
}

void LiveRecorder::recordcarts() {
  const int st = s_.run.r_runstate;
  keep_tails(cart_last_tick_, true);
  if (!shooting_phase(st, cart_index_)) return;
  const std::array<float, root::kCartValues>& live = s_.axes.cart_values;
  for (int c = 0; c < kLearnCarts; ++c) {
    const auto i = static_cast<std::size_t>(c);
    if (!cart_learning_[i]) continue;
    // Newest value first. This is updated on every shooting tick, not just when a sample is due,
    // because mimlearn_stopcarts takes differences one tick apart.
    cart_last_[i] = {live[i], cart_last_[i][0], cart_last_[i][1]};
  }
  // The first cart sample is taken at once; the interval applies from the second one on.
  if (cart_index_ != 0) {
    if (cart_counter_ < cart_g_) {
      ++cart_counter_;
      return;
    }
  }
  cart_counter_ = 0;
  if (cart_index_ < 0 || cart_index_ > 3) cart_index_ = 0;
  root::CurveStore& store = root::curve_store();
  const double now = s_.run.r_rtime;
  for (int c = 0; c < kLearnCarts; ++c) {
    const auto i = static_cast<std::size_t>(c);
    if (!cart_learning_[i]) continue;
    std::array<float, 4>& buf = cartposrecs_[i];
    buf[static_cast<std::size_t>(cart_index_)] = live[i];
    if (cart_index_ != 3) continue;
    root::CsegChain& move = store.cart_mimic[i];
    if (move && cart_tail_[i] == nullptr) cart_tail_[i] = move.tail();
    // A cart's first segment is drawn from time 0, and later ones from the end of the segment
    // before.
    const double start = move ? cart_tail_[i]->end : 0.0;
    root::CsegChain seg =
        root::cseg_from4(buf[0], buf[1], buf[2], buf[3], static_cast<float>(start), static_cast<float>(now - start));
    if (!link(move, cart_tail_[i], std::move(seg))) root::logmsg("R: Out of memory recording cart %d \n", c);
    buf[0] = buf[3];
  }
  cart_index_ = static_cast<std::int16_t>(cart_index_ == 3 ? 1 : cart_index_ + 1);
}

// Each value is loaded on its own with relaxed ordering, so a call made during an update may
// return a mix of old and new values. out needs room for every element of insert_.
void LiveRecorder::insert_values(float out[6]) const {
  for (std::size_t k = 0; k < insert_.size(); ++k) out[k] = insert_[k].load(std::memory_order_relaxed);
}

// Returns 12 if some learning axis has no segments at all, though the other axes are still closed.
std::int16_t LiveRecorder::mimlearn_stopaxes() {
  root::AxisTables& t = s_.axes;
  const int n = std::min(t.naxes, root::kMaxAxes);
  const double now = s_.run.r_rtime;
  insert_[5].store(static_cast<float>(now), std::memory_order_relaxed);
  const double tstep = s_.run.r_timeinc;
  std::int16_t status = 0;
  keep_tails(last_tick_, false);
  for (int a = 0; a < n; ++a) {
    const auto i = static_cast<std::size_t>(a);
    if (!learning_[i]) continue;
    root::CsegChain& move = s_.eval.curves.recorded[i];
    if (move && tail_[i] == nullptr) tail_[i] = move.tail();
    root::cseg* last = tail_[i];
    if (last == nullptr) {
      // Answered once the others are closed: their recordings stay whole.
      root::logmsg("Z: No mimic CSEGs for a learn axis I:%d     \n", a);
      status = 12;
      continue;
    }
    // Within half a tick of the end, stretching the last segment is enough. An axis that is its
    // own controller is left out, because its segments end three ticks behind now and its waiting
    // samples are still to be fitted.
    if (now >= 1.0 - tstep / 2.0 && !own_controller(a)) {
      last->end = 1.0f;
      continue;
    }
    // The samples taken since the last segment, placed last, preceded by
    // the move's own values stepping back from its end.
    const double d = (g_ + 1.0) * tstep;
    const int pending = std::clamp<int>(index_, 1, 4);
    float v[4] = {};
    for (int j = 0; j < pending; ++j) v[4 - pending + j] = static_cast<float>(posrecs_[i][static_cast<std::size_t>(j)]);
    for (int k = 1; k <= 4 - pending; ++k) v[4 - pending - k] = static_cast<float>(move_value(move.get(), last->end - k * d));
    // Say d is 0.05, three samples are pending and the last segment ends at 0.60. The samples
    // stand at 0.60, 0.65 and 0.70, v[0] is the move's value at 0.55, and so the fit starts at
    // 0.55 and spans 0.15.
    const double first = last->end - (4 - pending) * d;
    root::CsegChain seg = root::cseg_from4(v[0], v[1], v[2], v[3], static_cast<float>(first), static_cast<float>(3.0 * d));
    if (seg) seg->end = 1.0f;  // the cubic carries on to the move's end
    if (!link(move, tail_[i], std::move(seg))) {
      root::logmsg("R: Memory allocation error\n");
      root::logmsg("S: Stop Memory allocation error\n");
    }
  }
  // Moves of axes no longer learning or playing start at 0: a first segment
  // that starts later is redrawn from 0 through its own values.
  for (int a = 0; a < n; ++a) {
    const auto i = static_cast<std::size_t>(a);
    const std::int16_t ms = t.mimic_state[i];
    root::CsegChain& move = s_.eval.curves.recorded[i];
    // This tests the present mimic_state, not learning_, so an axis that learned in this run but
    // has since left states 1 to 3 is included.
    if (ms == 1 || ms == 2 || ms == 3 || !move || !(move->start > 0.0f)) continue;
    const root::cseg* head = move.get();
    const double e = head->end;
    // Four evenly spaced values set the new cubic; for a head ending at 0.3 they are taken at 0,
    // 0.1, 0.2 and 0.3. It is built before the chain is touched, so a failed allocation leaves the
    // move as it was.
    root::CsegChain seg = root::cseg_from4(static_cast<float>(root::cseg_eval(head, 0.0)),
                                           static_cast<float>(root::cseg_eval(head, e / 3.0)),
                                           static_cast<float>(root::cseg_eval(head, 2.0 * e / 3.0)),
                                           static_cast<float>(root::cseg_eval(head, e)), 0.0f,
                                           static_cast<float>(e));
    if (!seg) continue;
    // Detaches everything behind the head, so that assigning seg below frees the old head alone.
    // The search cache, and the tail if the head was the only segment, must be cleared first, as
    // they could point to it.
    root::CsegChain rest = move.split_after(move.get());
    s_.eval.curves.recorded_cache[i] = nullptr;
    if (learning_[i] && !rest) tail_[i] = nullptr;
    move = std::move(seg);
    (void)move.append(std::move(rest));
  }
  return status;
}

// Returns 12 for a learning cart without segments and 1 when the closing segment cannot be
// allocated; if both occur, the later cart in the loop decides.
std::int16_t LiveRecorder::mimlearn_stopcarts() {
  root::CurveStore& store = root::curve_store();
  const double now = s_.run.r_rtime;
  const double tstep = s_.run.r_timeinc;
  std::int16_t status = 0;
  keep_tails(cart_last_tick_, true);
  for (int c = 0; c < kLearnCarts; ++c) {
    const auto i = static_cast<std::size_t>(c);
    if (!cart_learning_[i]) continue;
    root::CsegChain& move = store.cart_mimic[i];
    if (move && cart_tail_[i] == nullptr) cart_tail_[i] = move.tail();
    root::cseg* last = cart_tail_[i];
    if (last == nullptr) {
      root::logmsg("Z: No mimic CSEGs for a learn cart %d \n", c);
      status = 12;
      continue;
    }
    if (now >= 1.0) {
      root::logmsg("R: Set cart %d time to end at r_rtime %4.3f\n", c, now);
      last->end = 1.0f;
      continue;
    }
    // Carried on from here to the end at the value's present velocity and
    // acceleration (backward differences of its last three values).
    last->end = static_cast<float>(now);
    const std::array<float, 3>& h = cart_last_[i];
    // With a 0.01 tick and last values 5.0, 4.8 and 4.7, the velocity is 20 and the acceleration
    // 1000. A zero tick would divide by zero, so both are then 0 and the value is held.
    const double vel = tstep > 0.0 ? (h[0] - h[1]) / tstep : 0.0;
    const double acc = tstep > 0.0 ? (h[0] - 2.0 * h[1] + h[2]) / (tstep * tstep) : 0.0;
    root::CsegChain seg = root::cseg_new(static_cast<float>(now), static_cast<float>(1.0 - now), h[0],
                                         static_cast<float>(vel), static_cast<float>(acc), 0.0f);
    if (!link(move, cart_tail_[i], std::move(seg))) status = 1;
  }
  return status;
}

}  // namespace tavix::hw
