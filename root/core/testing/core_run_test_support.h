#pragma once
// A controller core composed as Keldrun composes it (curve and go-to
// evaluators, the planner as run planning, curve devices, the dummy board
// pipe, the tick-message processor), run in one process on virtual time:
// tick messages are queued and served between ticks by the same loop, no
// mailbox and no second thread. Used by the run tests and the tick
// benchmark (which runs the same core on the monotonic clock).

#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "common/axis_types.h"
#include "platform/rtk/clock.h"
#include "root/core/plan/axis_evaluators.h"
#include "root/core/tick/dummy_pipe.h"
#include "root/core/commands/plan_commands.h"
#include "root/core/plan/planner.h"
#include "root/core/tick/tick_loop.h"
#include "root/core/state/tick_message_numbers.h"
#include "root/core/handoff/tick_messages.h"
#include "root/core/zeroing/zeroing.h"

namespace tavix::root::testing {

// Messages with their arguments, served in order; replies are kept.
class QueuedMessages final : public TickMessages, public TickChannel {
 public:
  explicit QueuedMessages(TickProcessor& proc) : proc_(proc) {}
  void post(std::uint8_t msg, std::vector<std::int32_t> args = {}) { queue_.push_back({msg, std::move(args)}); }
  bool pending() override { return !queue_.empty(); }
  std::uint8_t take() override {
    args_.assign(queue_.front().second.begin(), queue_.front().second.end());
    const std::uint8_t msg = queue_.front().first;
    queue_.pop_front();
    return msg;
  }
  void process(std::uint8_t msg) override { proc_.tickproc(msg, *this); }
  std::int32_t take_int() override {
    if (args_.empty()) return 0;
    const std::int32_t v = args_.front();
    args_.pop_front();
    return v;
  }
  void take_data(void*, std::int16_t) override {}
  void reply(std::int32_t v) override { replies.push_back(v); }
  std::vector<std::int32_t> replies;

 private:
  TickProcessor& proc_;
  std::deque<std::pair<std::uint8_t, std::vector<std::int32_t>>> queue_;
  std::deque<std::int32_t> args_;
};

// The composed core. The state is large: it lives on the heap.
struct InProcessCore {
  explicit InProcessCore(rtk::Clock& clk) : clock(clk) { planner.set_devices(&devices); }

  rtk::Clock& clock;
  std::unique_ptr<CoreState> state = std::make_unique<CoreState>();
  CoreState& s = *state;
  CoreAxisEvaluators curve_evals{s};
  GotoEvaluators goto_evals{s, curve_evals};
  CurvePlanServices<PlanServices> services{s};
  CoreZeroBoard zero_board{s, &no_tick_message_ops()};
  // The planner keeps a reference to `evals`, built just below it.
  Planner planner{s, evals, services};
  ZeroingRunPlanning planning{s, zero_board, &planner};
  ZeroEvaluators evals{planning, goto_evals};
  CurveRunDevices<RunDevices> devices{s};
  RunSeams seams{&planning, &evals, &devices, nullptr};
  NoBoardLink link;
  DummyPipe pipe{link};
  TickProcessor proc{s, seams, no_tick_message_ops(), &pipe};
  QueuedMessages messages{proc};
  TickTock loop{s, seams, pipe, messages, clock};

  // What the engage command does: the tick length, then the engage message.
  void engage(float tick_ms) {
    s.timing.tick_ms = tick_ms;
    s.timing.ticks_per_second = 1000.0f / tick_ms;
    s.timing.r_ticktime = tick_ms / 1000.0f;
    messages.post(TM_ENGAGE);
  }
};

// A dummy axis (it follows its demand) of 1000 counts a unit.
inline Axisdata run_axis(float amax_units = 300.0f) {
  Axisdata a{};
  a.type = kTypeIndependent;
  a.display_scale = a.internal_scale = 0.001f;
  a.max_velocity = 1000.0f;
  a.max_acceleration = amax_units;
  a.goto_velocity = a.goto_acceleration = 1.0f;
  a.preroll_factor = a.postroll_factor = 1.0f;
  a.max_limit = a.min_limit = std::bit_cast<float>(0x7F800000u);
  a.lookup_controller.fill(std::bit_cast<float>(0x7F800000u));
  a.lookup_axis.fill(std::bit_cast<float>(0x7F800000u));
  a.pipe = kPipeDummy;
  // The largest step a tick, as the controller sets it when it takes the
  // record: 1.2 times the speed limit, at 50 ticks a second.
  a.tick_step_limit = a.max_velocity / a.display_scale / 50.0f * 1.2f;
  return a;
}

// The move of axis a in counts at move time t (0..1): each axis starts at
// its own place and runs at its own speed, with a gentle curve on top.
inline double run_curve(int a, double t) {
  return 2000.0 * a + 12000.0 * (a + 1) * t + 3000.0 * t * t * (1.0 - t);
}
// The same as one curve segment over the whole move.
inline CsegChain run_curve_chain(int a) {
  // p0 + v t + (acc/2) t^2 + (jerk/6) t^3 with 3000 (t^2 - t^3).
  return cseg_new(0.0f, 1.0f, static_cast<float>(2000.0 * a), static_cast<float>(12000.0 * (a + 1)), 6000.0f,
                  -18000.0f);
}

// The same cut into `segments` equal segments (what a fitted move looks
// like to the evaluators: a chain to search every tick).
inline CsegChain run_curve_chain(int a, int segments) {
  CsegChain chain;
  const double h = 1.0 / segments;
  for (int k = 0; k < segments; ++k) {
    const double t = k * h;
    const double v = 12000.0 * (a + 1) + 6000.0 * t - 9000.0 * t * t;
    const double acc = 6000.0 - 18000.0 * t;
    (void)chain.append(cseg_new(static_cast<float>(t), static_cast<float>(h), static_cast<float>(run_curve(a, t)),
                                static_cast<float>(v), static_cast<float>(acc), -18000.0f));
  }
  return chain;
}

// A chain as a curve download: each segment's start, end and six
// coefficients, eight floats in the machine's order.
inline std::vector<std::uint8_t> curve_download(const CsegChain& chain) {
  std::vector<std::uint8_t> out;
  for (const cseg* c = chain.get(); c != nullptr; c = c->next) {
    const float w[8] = {c->start, c->end, c->coef[0], c->coef[1], c->coef[2], c->coef[3], c->coef[4], c->coef[5]};
    const auto* p = reinterpret_cast<const std::uint8_t*>(w);
    out.insert(out.end(), p, p + sizeof w);
  }
  return out;
}
// The run curve of axis a in `segments` as its curve download.
inline std::vector<std::uint8_t> run_curve_block(int a, int segments) { return curve_download(run_curve_chain(a, segments)); }

// One tick's record: the state and its tick count, the clock and every
// axis's demand.
struct TickRow {
  std::int16_t state = 0;
  std::int32_t ncycles = 0;
  double rtime = 0.0;
  std::vector<std::int32_t> demand;
};

// The largest |second difference| of the demands (counts/s^2) over the
// ring's last `ticks` entries, per axis.
inline std::vector<double> ring_peak_acc(const CoreState& s, int ticks) {
  std::vector<double> peak(static_cast<std::size_t>(s.axes.naxes), 0.0);
  const double dt = s.timing.r_ticktime;
  for (int a = 0; a < s.axes.naxes; ++a) {
    for (int k = 0; k + 2 < ticks && k + 2 < kDemandHistory; ++k) {
      const double d2 = static_cast<double>(s.axes.cmd(a, k)) - 2.0 * s.axes.cmd(a, k + 1) + s.axes.cmd(a, k + 2);
      peak[static_cast<std::size_t>(a)] = std::max(peak[static_cast<std::size_t>(a)], std::fabs(d2) / (dt * dt));
    }
  }
  return peak;
}

}  // namespace tavix::root::testing
