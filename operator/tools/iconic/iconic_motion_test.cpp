#include "operator/tools/iconic/iconic_motion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/log.h"
#include "operator/runcontrol/browse.h"
#include "operator/runcontrol/run_calls.h"

namespace tavix::iconic {
namespace {

class LogLines : public LogSink {
 public:
  void write(LogClass, std::string_view line) override { text += line; }
  std::string text;
};

TEST(IconicGoto, TargetsAroundTheWaypoints) {
  const std::vector<float> t = {0, 10, 20, 30, 40};
  struct Case {
    float current;
    int kind;
    float want;
  } cases[] = {
      {20, kGotoPrevious, 10},  // on the third: previous is the second
      {20, kGotoNext, 30},      // ... next the fourth
      {40, kGotoNext, 40},      // on the last: the last again
      {50, kGotoNext, 40},      // beyond it too
      {50, kGotoPrevious, 40},
      {-5, kGotoPrevious, 0},  // before the first: the first
      {-5, kGotoNext, 0},
      {15, kGotoPrevious, 10},
      {15, kGotoNext, 20},
      {0, kGotoPrevious, 0},
      {25, kGotoFirst, 0},
      {25, kGotoLast, 40},
      {25, 9, 0},  // an unknown kind: the first
  };
  for (const Case& c : cases) {
    EXPECT_EQ(goto_waypoint_target(t, c.current, c.kind), c.want) << c.current << " kind " << c.kind;
  }
  EXPECT_EQ(goto_waypoint_target({7}, 3, kGotoNext), 7);
}

TEST(IconicTransport, RunButtonFollowsTheRunState) {
  for (int s : {4, 6, 7, 8, 46}) EXPECT_EQ(run_button_action(s), 0) << s;
  for (int s : {3, 5, 34, 35}) EXPECT_EQ(run_button_action(s), 1) << s;
  for (int s : {0, 1, 2, 40}) EXPECT_EQ(run_button_action(s), 2) << s;
}

TEST(IconicTimeline, LengthIsTheWholeMoveWhateverWasRun) {
  // A part run from frame 30: the range starts there, the length does not.
  const TimelineModel m = timeline_model({10.5f, 20, 100.9f}, 30, 25);
  EXPECT_EQ(m.key_frames, (std::vector<int>{10, 20, 100}));
  EXPECT_FLOAT_EQ(m.move_start, 10.5f);
  EXPECT_FLOAT_EQ(m.move_end, 100.9f);
  EXPECT_FLOAT_EQ(m.move_length, 90.4f);
  EXPECT_EQ(m.range_low, 30);
  EXPECT_EQ(m.range_high, 100);
  EXPECT_EQ(m.frame_rate, 25);
  // The range never starts below 0 nor ends before it starts.
  const TimelineModel n = timeline_model({5}, -10, 24);
  EXPECT_EQ(n.range_low, 0);
  EXPECT_EQ(n.range_high, 5);
  EXPECT_EQ(timeline_model({5}, 50, 24).range_high, 50);
}

// The browse road with the controller's answers given by the test: the run
// state it reports and the calls the browse makes, in order.
class IconicBrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runcontrol::reset_run_calls();
    runcontrol::reset_browse_buttons();
    runcontrol::RunCalls& c = runcontrol::run_calls();
    c.run_state = [this](int* s) {
      *s = state_;
      return 0;
    };
    c.ctl_stop = [this] {
      calls_.push_back("stop");
      if (stop_makes_idle_) state_ = 1;
      return 0;
    };
    c.browse_code = [this](int code) {
      calls_.push_back("code " + std::to_string(code));
      return 0;
    };
    c.prepjob = [this](int) { return prep_status_; };
    c.browsejob = [this] {
      calls_.push_back("browsejob");
      state_ = 40;
      return 0;
    };
    c.pause_ms = [](int) {};
    c.start_status_timer = [] {};
    c.stop_live_control = [] {};
    old_sink_ = set_log_sink(&log_);
  }
  void TearDown() override {
    set_log_sink(old_sink_);
    runcontrol::reset_browse_buttons();
    runcontrol::reset_run_calls();
  }

  int state_ = 1;
  bool stop_makes_idle_ = true;
  int prep_status_ = 0;
  std::vector<std::string> calls_;
  LogLines log_;
  LogSink* old_sink_ = nullptr;
};

TEST_F(IconicBrowseTest, WhileBrowsingOnlyTheDirectionChanges) {
  state_ = 40;
  iconic_browse(1);
  iconic_browse(2);
  EXPECT_EQ(calls_, (std::vector<std::string>{"code 2", "code 1"}));
}

// The strip holds the browse while its button is down: the program's watch
// over held motion sees a holder and leaves it running.
TEST_F(IconicBrowseTest, ForwardPreparesThenBrowsesAndLettingGoStops) {
  iconic_browse(1);
  ASSERT_FALSE(calls_.empty());
  EXPECT_EQ(calls_.back(), "code 2");  // forwards is the buttons' code 2
  EXPECT_TRUE(runcontrol::browse_button_holding());
  calls_.clear();
  iconic_browse(0);
  EXPECT_EQ(calls_, (std::vector<std::string>{"code 0", "stop"}));
  EXPECT_FALSE(runcontrol::browse_button_holding());
}

TEST_F(IconicBrowseTest, NothingMovesWhenTheRigWillNotComeToIdle) {
  state_ = 7;
  stop_makes_idle_ = false;
  iconic_browse(2);
  for (const std::string& c : calls_) EXPECT_NE(c.rfind("code ", 0), 0u) << c;
  EXPECT_NE(log_.text.find("would not go into a Browse mode"), std::string::npos);
}

TEST_F(IconicBrowseTest, NothingMovesWhenTheMoveCannotBePrepared) {
  prep_status_ = 3;
  iconic_browse(1);
  for (const std::string& c : calls_) EXPECT_NE(c.rfind("code ", 0), 0u) << c;
  EXPECT_NE(log_.text.find("No valid job to browse"), std::string::npos);
}

TEST_F(IconicBrowseTest, TheBoxKeysBrowseTheSameWay) {
  iconic_browse_from_box(1);  // the box's backwards key
  ASSERT_FALSE(calls_.empty());
  EXPECT_EQ(calls_.back(), "code 1");
  EXPECT_TRUE(runcontrol::browse_button_holding());
  calls_.clear();
  iconic_browse_from_box(0);
  EXPECT_EQ(calls_, (std::vector<std::string>{"code 0", "stop"}));
  EXPECT_FALSE(runcontrol::browse_button_holding());
}

}  // namespace
}  // namespace tavix::iconic
