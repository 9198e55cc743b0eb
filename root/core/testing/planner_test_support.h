#pragma once
// Fixture of the planner tests: a core of a few axes whose move curves are
// played by a small curve evaluator, planning services that record what the
// planner asked for, and the controller's log lines captured.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/rtk/console.h"
#include "root/core/state/controller_log.h"
#include "root/core/plan/planner.h"

namespace tavix::root::testing {

// Plays each axis's move curve (nearest count) and its go-to curve; holds
// where a curve has no section.
class CurveEvaluators final : public AxisEvaluators {
 public:
  explicit CurveEvaluators(CoreState& s) : s_(s) {}
  std::optional<std::int32_t> evaluate(EvalKind kind, int axis, double t, const AxisTables& axes) override {
    if (kind == EvalKind::Goto) return goto_eval(s_, axis, t);
    if (kind != EvalKind::Move && kind != EvalKind::Camera) return axes.cmd(axis, 1);
    const cseg* c = cseg_find(s_.plan.movecurve[static_cast<std::size_t>(axis)].get(), nullptr, static_cast<float>(t));
    if (c == nullptr) return axes.cmd(axis, 1);
    return static_cast<std::int32_t>(std::llround(cseg_eval(c, t)));
  }
  int cleared = 0;
  void clear_cache(int) override { ++cleared; }

 private:
  CoreState& s_;
};

class RecordingServices final : public PlanServices {
 public:
  explicit RecordingServices(CoreState& s) : s_(s) {}
  float horizonroll(CoreState&, float, float, float, float, float) override { return horizon; }
  void post_setready() override {
    ++setready;
    if (s_.run.goto_ticks > 0) s_.run.r_runstate = 3;
  }
  void post_goto() override { ++gotos; }
  bool trigger_frames(float& first, float& last) override {
    first = first_trigger;
    last = last_trigger;
    return triggers;
  }
  bool vtr_on(int vtr) override { return vtr == 0 && vtr_present; }
  void vtr_preroll_params(std::int32_t& m, std::int32_t& x) override {
    m = 10;
    x = 5;
  }
  void vtr_setpreroll(int, std::int32_t ticks) override { vtr_preroll = ticks; }
  bool triggers = false;
  float first_trigger = 0.0f, last_trigger = 0.0f;
  bool vtr_present = false;
  std::int32_t vtr_preroll = -1;
  float horizon = 0.0f;
  int setready = 0;
  int gotos = 0;

 private:
  CoreState& s_;
};

class PlannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    msgring().reset();
    rtk::set_console_sink([this](std::string_view line) { log_ += line; });
    s.reset();
    s.start_system(4, 1);
    s.rec.move.set_f32(mvd::gotofac, 1.0f);
    for (std::size_t w = 1; w <= 12; ++w) s.rec.rig.set_i32(w, -1);  // a rig without roles
  }
  void TearDown() override { rtk::set_console_sink({}); }

  // An axis with unit display and internal scales of `scale`.
  Axisdata& axis(int a, std::int32_t type, float scale = 0.001f, float vmax = 1000.0f, float amax = 1000.0f) {
    Axisdata& r = s.axes.axis[static_cast<std::size_t>(a)];
    r.type = type;
    r.display_scale = r.internal_scale = scale;
    r.max_velocity = vmax;
    r.max_acceleration = amax;
    r.goto_velocity = r.goto_acceleration = 1.0f;
    r.preroll_factor = r.postroll_factor = 1.0f;
    r.max_limit = r.min_limit = std::bit_cast<float>(0x7F800000u);
    return r;
  }
  // A straight move curve over the whole move: `at0` counts at time 0,
  // rising `slope` counts per unit of move time.
  void line(int a, float at0, float slope) {
    s.plan.movecurve[static_cast<std::size_t>(a)] = cseg_new(0.0f, 1.0f, at0, slope, 0.0f, 0.0f);
    s.axes.move_eval[static_cast<std::size_t>(a)] = EvalKind::Move;
  }
  MoveRecord record(float stime, float etime, float movetime, float fps = 25.0f) {
    MoveRecord m = s.rec.move;
    m.set_f32(mvd::r_stime, stime);
    m.set_f32(mvd::r_etime, etime);
    m.set_f32(mvd::r_movetime, movetime);
    m.set_f32(mvd::r_fps, fps);
    m.set_f32(mvd::r_framerate, fps);
    m.set_f32(mvd::r_moveframes, fps * movetime);
    m.set_i32(mvd::mimic_granularity, 2);
    return m;
  }
  std::int16_t send(MoveRecord& m) { return planner.setmovedata(m.b.data(), m.b.size()); }
  bool logged(const std::string& text) const { return log_.find(text) != std::string::npos; }

  CoreState s;
  CurveEvaluators evals{s};
  RecordingServices services{s};
  Planner planner{s, evals, services};
  std::string log_;
};

}  // namespace tavix::root::testing
