#pragma once
// Recording live moves: while shooting, every axis in mimic learn (mimic
// states 1 and 2) is sampled every g + 1 ticks into a buffer of four
// samples; every third sample closes a cubic through the last four, appended
// to the axis's mimic move (its recorded curve on the move clock), so one
// sample is shared by neighbouring segments. At a stop the move is closed to
// the move's end. The host reads the recorded moves back in the idle states.
//
// While pre-rolling the same samples are kept raw, four to a record, as the
// axis's pre-roll recording; the first shooting sample joins the two. The
// target-tracking Cartesian values in mimic learn are recorded the same way
// from their live values.
//
// The sample buffers are fixed per axis (no allocation on the tick); each
// segment is one small block from the controller's curve memory, taken once
// every 3(g + 1) ticks, linked after the chain's remembered tail (no walk
// along a long recording).
//
// posrecs_ini and cartposrecs_ini run on the host-link thread while the run
// is idle (the move is set up); the rest on the tick thread.

#include <array>
#include <atomic>
#include <cstdint>

#include "root/core/state/plan_services.h"
#include "root/core/state/run_vars_core.h"
#include "root/curves/cseg.h"

namespace tavix::hw {

// Target-tracking Cartesian values that can be learnt.
inline constexpr int kLearnCarts = 16;

// The move record's granularity g is taken as it comes, bounded to 0 (a
// sample every tick, the densest recording; a negative g would sample as
// often) and 1000 (a sample every 1001 ticks, 20 s at a 20 ms tick: a
// segment then spans a minute, and a larger g would only push the first
// segment's start 3(g + 1) ticks before the move without end).
inline constexpr int kMaxMimicGranularity = 1000;
int bounded_granularity(int granularity);

class LiveRecorder final : public root::LiveRecordingSetup {
 public:
  explicit LiveRecorder(root::CoreState& s) : s_(s) {}

  // A new move: the learning axes' buffers are made ready and the mimic
  // moves and pre-roll recordings they will replace are freed.
  void posrecs_ini(int granularity) override;
  // The same for the Cartesian values in mimic learn.
  void cartposrecs_ini(int granularity) override;

  // One tick's sampling: pre-rolling (states 6 and 45) into the pre-roll
  // recording, shooting (7; 8 and 9 finishing a segment) into the move.
  void recordaxes();
  void recordcarts();
  // Closes every learning axis's move at a stop: its last segment reaches
  // move time 1.0. Returns 12 when a learning axis recorded nothing (the
  // others are closed all the same), else 0.
  std::int16_t mimlearn_stopaxes();
  // The same for the learning Cartesian values: 12 for one without a
  // segment, 1 when memory ran out, else 0.
  std::int16_t mimlearn_stopcarts();
  // A Cartesian value's mimic move was replaced from the host: the recorder
  // forgets where it was in the old one.
  void forget_cart(int cart);

  // The six values the host's insertion of a learnt pre-roll reads: the
  // move time when the shoot's recording began (where the pre-roll was
  // joined), the samples the joining record took from the pre-roll's last
  // buffer, the pre-roll's tick counter then, the table points of that last
  // pre-roll record, the Cartesian values learning, and the move time when
  // the recording stopped. Any thread (the host reads them while idle).
  void insert_values(float out[6]) const;

  int granularity() const { return g_; }
  bool learning(int axis) const { return learning_[static_cast<std::size_t>(axis)]; }

 private:
  bool own_controller(int axis) const;
  void record_preroll();
  void join_preroll(double now);
  // Links `seg` after the remembered tail of `chain` (or makes it the head).
  static bool link(root::CsegChain& chain, root::cseg*& tail, root::CsegChain seg);
  // A remembered tail holds only while recording goes on tick after tick:
  // between runs the host may replace the chains, so after a gap the tails
  // are found again from the chains.
  void keep_tails(std::int64_t& last_tick, bool carts);

  root::CoreState& s_;
  int g_ = 2;
  std::array<bool, root::kMaxAxes> learning_{};
  std::array<std::array<std::int32_t, 4>, root::kMaxAxes> posrecs_{};
  std::array<root::cseg*, root::kMaxAxes> tail_{};      // the mimic move's last segment
  std::array<root::cseg*, root::kMaxAxes> pre_tail_{};  // the pre-roll recording's last record
  std::int16_t index_ = 0;
  std::int16_t counter_ = 0;
  std::int16_t pre_index_ = 0;
  std::int16_t pre_counter_ = 0;
  std::int64_t last_tick_ = -2;
  std::int64_t cart_last_tick_ = -2;

  int cart_g_ = 2;
  std::array<bool, kLearnCarts> cart_learning_{};
  std::array<std::array<float, 4>, kLearnCarts> cartposrecs_{};
  std::array<root::cseg*, kLearnCarts> cart_tail_{};
  std::array<std::array<float, 3>, kLearnCarts> cart_last_{};  // newest first, one a tick
  std::int16_t cart_index_ = 0;
  std::int16_t cart_counter_ = 0;
  std::array<std::atomic<float>, 6> insert_{};
};

}  // namespace tavix::hw
