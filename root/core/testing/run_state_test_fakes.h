#pragma once
// Test doubles for the run-state machine's seams: devices with knobs,
// a planner that records its calls, and evaluators that play hand-made
// curve chains.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "root/core/state/run_state_seams.h"
#include "root/curves/cseg.h"

namespace tavix::root::testing {

struct FakeDevices : RunDevices {
  int ramp = 0, sync = 0;
  int camera_mode = 0, arri_sent = 0, arri_answer = 0;
  bool vtr_is_on = false, still = false, cued = false, locked = false, time_known = false, at_out = false;
  std::int32_t syncticks = 0;
  double speed_ratio = 0.0;
  bool has_display = false;
  std::vector<std::string> display;
  std::vector<std::string> calls;

  int sync_ramp_count() override { return ramp > 0 ? ramp-- : 0; }
  int sync_count() override { return sync > 0 ? sync-- : 0; }
  int camera_link_mode() override { return camera_mode; }
  int arri_stop() override { calls.push_back("arri_stop"); return arri_sent; }
  int arri_status() override { return arri_answer; }
  double camspeedratio(double) override { return speed_ratio; }
  bool vtr_on(int) override { return vtr_is_on; }
  bool vtr_still(int) override { return still; }
  bool vtr_cuedone(int) override { return cued; }
  bool vtr_servolocked(int) override { return locked; }
  bool vtr_time_known(int) override { return time_known; }
  bool vtr_at_outpoint(int) override { return at_out; }
  std::int32_t vtr_syncticks() override { return syncticks; }
  void vtr_stop(int v) override { calls.push_back("vtr_stop " + std::to_string(v)); }
  void vtr_play(int v) override { calls.push_back("vtr_play " + std::to_string(v)); }
  void vtr_cue_out(int v) override { calls.push_back("vtr_cue_out " + std::to_string(v)); }
  void setextcamrun(int v) override { calls.push_back("setextcamrun " + std::to_string(v)); }
  bool display_configured() override { return has_display; }
  void display_text(const char* t) override { display.emplace_back(t); }
  void display_frame(std::int32_t f) override { display.push_back("#" + std::to_string(f)); }
};

struct FakePlanning : RunPlanning {
  std::vector<std::string> calls;
  void stopmove(int arg) override { calls.push_back("stopmove " + std::to_string(arg)); }
  void compute_stop(int e, int eos) override {
    calls.push_back("compute_stop " + std::to_string(e) + " " + std::to_string(eos));
  }
  void mimic_init() override { calls.push_back("mimic_init"); }
  void take_run_values() override { calls.push_back("take_run_values"); }
  void retarget_goto(int axis, double, float, std::int32_t target) override {
    calls.push_back("retarget_goto " + std::to_string(axis) + " " + std::to_string(target));
  }
};

// Plays one curve chain per (evaluator kind, axis); the mimic evaluator
// holds the axis still.
struct CurveEvals : AxisEvaluators {
  std::map<std::pair<EvalKind, int>, CsegChain> curves;
  std::function<std::optional<std::int32_t>(EvalKind, int, const AxisTables&)> extra;

  std::optional<std::int32_t> evaluate(EvalKind kind, int axis, double t, const AxisTables& axes) override {
    if (extra) {
      if (auto v = extra(kind, axis, axes)) return v;
    }
    auto it = curves.find({kind, axis});
    if (it != curves.end()) {
      const cseg* seg = cseg_find(it->second.get(), nullptr, static_cast<float>(t));
      if (seg) return static_cast<std::int32_t>(cseg_eval(seg, t));
    }
    return AxisEvaluators::evaluate(kind, axis, t, axes);
  }
  std::optional<double> postroll_first_end(int axis) override {
    auto it = curves.find({EvalKind::Postroll, axis});
    if (it == curves.end() || !it->second) return std::nullopt;
    return it->second->end;
  }
  double postroll_value(int axis, double t) override {
    return cseg_eval(cseg_find(curves.at({EvalKind::Postroll, axis}).get(), nullptr, static_cast<float>(t)), t);
  }
  double postroll_velocity(int axis, double t) override {
    return cseg_vel(cseg_find(curves.at({EvalKind::Postroll, axis}).get(), nullptr, static_cast<float>(t)),
                    static_cast<float>(t));
  }
};

}  // namespace tavix::root::testing
