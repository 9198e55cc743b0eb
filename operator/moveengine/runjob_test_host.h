#pragma once
// Test support for run preparation: a job host that records every
// controller call of a run preparation in order and answers with set
// statuses, and a fixture with a small fitted-on-demand move. Used by the
// *_test.cpp files of this folder only.

#include <cstdio>
#include <string>
#include <vector>

#include "common/blank.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/test_move.h"

namespace tavix::engine {

class RecordingRunHost : public JobHost {
 public:
  void mimicdelete(int all) override { calls.push_back("mimicdelete " + std::to_string(all)); }
  std::uint16_t ctl_download_move(int arg) override {
    calls.push_back("download " + std::to_string(arg));
    return download_status;
  }
  std::uint16_t ctl_get_pre_post_curves() override {
    calls.emplace_back("rolls");
    return rolls_status;
  }
  std::uint16_t ctl_prepare_run(std::int16_t runmode) override {
    calls.push_back("prepare " + std::to_string(runmode));
    return prepare_status;
  }
  bool show_goto_limits_dialog() override {
    calls.emplace_back("goto limits?");
    return goto_answer;
  }
  const Cameradata* camera_record() const override { return &camera; }
  int shutter_axis() const override { return shutter; }
  void arri_flush() override { arri.emplace_back("flush"); }
  void arri_setspeed(float fps) override { arri.push_back("speed " + number(fps)); }
  void arri_setangle(float deg) override { arri.push_back("angle " + number(deg)); }
  int arri_reply() override { return arri_answer; }
  float axis_position(int) const override { return 0.0f; }

  static std::string number(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
  }

  std::vector<std::string> calls;
  std::vector<std::string> arri;
  std::uint16_t download_status = 0;
  std::uint16_t rolls_status = 0;
  std::uint16_t prepare_status = 0;
  bool goto_answer = false;
  Cameradata camera{};
  int shutter = -1;  // the set-up's shutter axis
  int arri_answer = 0;
};

// A move of axis 0 through 0, 100, 80 at frames 0, 50, 100 (4 s at 25 fps),
// soft limits blank, speed limits far away, to be fitted by the run.
template <class Host>
class RunjobFixture : public MoveTest {
 protected:
  void SetUp() override {
    MoveTest::SetUp();
    reset_job_state();
    set_job_host(&run);
    for (auto& ax : host.axes) {
      ax.max_limit = blank();
      ax.min_limit = blank();
      ax.max_velocity = 1e9f;
      ax.max_acceleration = 1e9f;
      ax.run_factor = 1.0f;
    }
    make_move({0, 50, 100});
    const float pos[3] = {0, 100, 80};
    for (int i = 0; i < 3; ++i) {
      wayp* w = nth(i);
      for (int a = 0; a < kAxes; ++a) {
        const auto k = static_cast<std::size_t>(a);
        w->pos[k] = a == 0 ? pos[i] : 0.0f;
        w->upfair[k] = w->downfair[k] = 0.0f;
        w->fairflag[k] = 0;
      }
    }
    MoveState& m = move_state();
    m.jobflags[13] = 1;
    m.camspeed[0] = 25.0f;
    m.movedur = 4.0f;
    m.runprep.high_speed = 1;
    m.recalc.needmove = 1;
  }
  void TearDown() override {
    set_job_host(nullptr);
    reset_job_state();
    MoveTest::TearDown();
  }
  Host run;
};

}  // namespace tavix::engine
