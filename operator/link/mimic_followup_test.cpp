// What follows a mimic learn, through the run monitor's end of a run: a
// learn stopped midway is cut at the stop or kept whole by the operator's
// answer, and a learnt pre-roll is put in front of the move. The engine
// asks the scripted controller on 127.0.0.1 for the stop and for the
// pre-roll's values.

#include <gtest/gtest.h>

#include <algorithm>

#include "operator/link/engine_host_link.h"
#include "operator/link/mimic_followup.h"
#include "operator/link/run_monitor_test_support.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/mimic_moves.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"

namespace tavix::link {
namespace {

constexpr int kLearnt = 1;  // the axis learnt with the mimic controller

class MimicFollowUp : public testing::MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    previous_host_ = engine::set_engine_host(&engine_host_);
    start();
    record_next_runs();
    monitor_services().mimic_mode = [this] { return mode; };
    for (float t : {0.0f, 100.0f}) {
      ASSERT_EQ(engine::addwayp(), 0);
      engine::move_state().cwayp->time = t;
    }
    set_job_move_end(100.0f);
    link_state().axis_mimic[kLearnt] = 1;
    // The learnt move: 10 units over the whole move, already fetched from
    // the controller after the shot.
    engine::move_state().curves.mimic[kLearnt] = root::cseg_new(0.0f, 1.0f, 0.0f, 10.0f, 0.0f, 0.0f);
    monitor_state().mimic_updated = true;
  }
  void TearDown() override {
    engine::set_engine_host(previous_host_);
    MonitorTest::TearDown();
  }

  // The end of a run in run sequence `run_status`, ticked once.
  void end_run(int run_status) {
    set_job_status(3);
    set_job_run_status(run_status);
    start_status_timer();
    monitor_state().mimic_updated = true;
    tick(1);
  }
  bool shown(const std::string& event) const {
    return std::find(host.events.begin(), host.events.end(), event) != host.events.end();
  }
  static float last_time() { return engine::move_state().lastwayp->time; }
  static double learnt_at(float t) {
    const root::cseg* head = engine::move_state().curves.mimic[kLearnt].get();
    return engine::seg_value(root::cseg_find(head, nullptr, t), t);
  }

  int mode = 1;
  LinkEngineHost engine_host_;
  engine::EngineHost* previous_host_ = nullptr;
};

constexpr const char* kTruncateQuestion = "ask: Mimic Learn Stopped. \n  Truncate move ?";
constexpr const char* kPrerollQuestion = "ask: Mimic Learn Preroll. \n  Insert into move ?";

TEST_F(MimicFollowUp, ALearnStoppedMidwayIsCutAtTheStopOrKeptByTheAnswer) {
  ctl.stop_fraction = 0.5f;
  ctl.stop_frame = 50.0f;

  host.answers = {true};
  end_run(RS_STOP_SHOOTING);
  EXPECT_TRUE(shown(kTruncateQuestion));
  EXPECT_TRUE(shown("inform: Mimic move has been truncated\n   Turn off Mimic Learn "));
  EXPECT_EQ(last_time(), 50.0f);
  // The half learnt runs over the whole of the shorter move.
  EXPECT_NEAR(learnt_at(1.0f), 5.0, 1e-4);
  EXPECT_FALSE(timer_running());
  // The question took the place of the stop's continue modes.
  EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const std::string& e) { return e == "runjob"; }));

  host.events.clear();
  host.answers = {false};
  end_run(RS_STOP_SHOOTING);
  EXPECT_TRUE(shown(kTruncateQuestion));
  EXPECT_FALSE(shown("inform: Mimic move has been truncated\n   Turn off Mimic Learn "));
  EXPECT_TRUE(shown("inform: Mimic move has NOT been truncated\n   Turn off Mimic Learn "));
  EXPECT_EQ(last_time(), 50.0f);
}

// Without a learning axis the stop goes on as the job's continue mode says.
TEST_F(MimicFollowUp, NoLearningAxisNoQuestion) {
  link_state().axis_mimic[kLearnt] = 3;
  run_job().stop_continue = 1;
  end_run(RS_STOP_SHOOTING);
  EXPECT_FALSE(shown(kTruncateQuestion));
  EXPECT_EQ(last_time(), 100.0f);
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& e) { return e == "runjob"; }));
}

// "Mimic Learn+": the pre-roll learnt in front of the move (four recorded
// segments, the last of two steps, at 25 fps and a sample every tick: 5.5
// frames) is put in before the move's first line, which a copy keeps at
// the start.
class PrerollInsert : public MimicFollowUp {
 protected:
  void SetUp() override {
    MimicFollowUp::SetUp();
    mode = 2;
    engine::move_state().camspeed[0] = 25.0f;
    engine::job_state().record.set_i32(engine::mrec::kMimicGranularity, 0);
    engine::move_state().firstwayp->pos[0] = 7.0f;
    root::CsegChain pre;
    for (int k = 0; k < 4; ++k) pre.append(root::cseg_table(-1.0f, -0.75f, -0.5f, -0.25f, 0.06f * k, 0.06f));
    engine::move_state().curves.mimic_preroll[kLearnt] = std::move(pre);
    ctl.insert_info = {0.0f, 2.0f, 0.0f, 2.0f, 0.0f, 0.5f};
  }
  static std::vector<float> times() {
    std::vector<float> t;
    for (const engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next) t.push_back(w->time);
    return t;
  }
};

TEST_F(PrerollInsert, YesPutsThePrerollInFrontOfTheMove) {
  host.answers = {true};
  end_run(RS_IDLE);
  ASSERT_TRUE(shown(kPrerollQuestion));
  EXPECT_TRUE(shown("inform: Mimic move has been inserted\n   Turn off Mimic Learn "));
  const std::vector<float> t = times();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0], 0.0f);
  EXPECT_NEAR(t[1], 5.5f, 1e-4);
  EXPECT_NEAR(t[2], 105.5f, 1e-4);
  EXPECT_EQ(engine::move_state().firstwayp->pos[0], 7.0f);  // the copy of the first line
  EXPECT_FALSE(engine::move_state().curves.mimic_preroll[kLearnt]);
  EXPECT_NEAR(learnt_at(0.0f), -1.0, 1e-4);
  EXPECT_NEAR(learnt_at(1.0f), 10.0, 1e-4);
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& e) { return e == "prepjob -1"; }));
}

TEST_F(PrerollInsert, ARefusedInsertLeavesTheMoveAsItWas) {
  engine::move_state().camspeed[0] = 0.0f;  // no camera speed to time the pre-roll by
  host.answers = {true};
  end_run(RS_IDLE);
  EXPECT_TRUE(shown("error:Insert Mimic errored"));
  EXPECT_EQ(times(), (std::vector<float>{0.0f, 100.0f}));
  EXPECT_TRUE(engine::move_state().curves.mimic_preroll[kLearnt]);
}

TEST_F(PrerollInsert, NoLeavesItOutAndPlainLearnDoesNotAsk) {
  host.answers = {false};
  end_run(RS_IDLE);
  EXPECT_TRUE(shown(kPrerollQuestion));
  EXPECT_EQ(times(), (std::vector<float>{0.0f, 100.0f}));
  host.events.clear();
  mode = 1;
  end_run(RS_IDLE);
  EXPECT_FALSE(shown(kPrerollQuestion));
}

}  // namespace
}  // namespace tavix::link
