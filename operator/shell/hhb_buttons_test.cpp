#include "operator/shell/hhb_buttons.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "operator/shell/controller_fake_test_support.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/shell_test_support.h"
#include "platform/ui/app.h"
#include "platform/ui/window.h"

namespace tavix::shell {
namespace {

class HhbButtonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    ASSERT_TRUE(main_.create(nullptr, ui::Rect{0, 0, 100, 100}, 0, "Main", ui::WindowKind::Main));
    reset_hhb_state();
    reset_hhb_services();
    set_log_verbosity(10);
    HhbServices& s = hhb_services();
    s.main_window = [this]() -> ui::Window* { return &main_; };
    s.show_status_hhb_speed = [this](const std::string& t) { pane_ = t; };
    s.press_run_bar = [this](const std::string& label) { pressed_.push_back(label); };
    s.send_head_selection = [this](int head, const std::array<int, kHeadAxisFlags>& flags) {
      sent_head_ = head;
      sent_flags_ = flags;
    };
  }
  void TearDown() override {
    reset_hhb_services();
    set_log_verbosity(0);
  }
  ui::Window main_;
  testing::RecordingController ctl_;
  RecordingLog log_;
  std::string pane_;
  std::vector<std::string> pressed_;
  int sent_head_ = -1;
  std::array<int, kHeadAxisFlags> sent_flags_{};
};

TEST_F(HhbButtonsTest, SpeedStepsStopAtTheirEndsAndShowInThePane) {
  struct Case {
    int start, button, step;
    const char* sent;
    const char* pane;
  };
  for (const Case& c : {Case{8, 11, 8, "hhb_speed 1", "HHB Speed: 100%"}, Case{5, 11, 6, "hhb_speed 0.65", "HHB Speed: 65%"},
                        Case{1, 12, 0, "hhb_speed 0.004", "HHB Speed: CREEP"},
                        Case{0, 12, 0, "hhb_speed 0.004", "HHB Speed: CREEP"}}) {
    ctl_.sent.clear();
    hhb_state().hhb_speed_step = c.start;
    hhb_button(c.button, true);
    EXPECT_EQ(hhb_state().hhb_speed_step, c.step);
    EXPECT_EQ(ctl_.sent, std::vector<std::string>{c.sent});
    EXPECT_EQ(pane_, c.pane);
  }
}

TEST_F(HhbButtonsTest, RunBarButtonsByLabelAndUnregisteredKeysLogged) {
  for (int b : {3, 4, 10, 13, 14, 15, 16, 19}) hhb_button(b, true);
  EXPECT_EQ(pressed_, (std::vector<std::string>{"GOTO", "SHOOT", "Shoot Slate", "FWD STP", "BCK STP", "Turnover",
                                                "BACK->1", "Take"}));
  for (int b : {1, 2, 8, 92}) hhb_button(b, true);
  for (int b : {1, 2, 8, 92}) {
    const std::string line = "I That was not a registered key! " + std::to_string(b) + "\n";
    EXPECT_NE(std::find(log_.lines.begin(), log_.lines.end(), line), log_.lines.end()) << line;
  }
  EXPECT_TRUE(ctl_.sent.empty());
}

TEST_F(HhbButtonsTest, JogButtonsMoveWhileHeldAndStopOnRelease) {
  hhb_button(68, true);
  hhb_button(68, false);
  hhb_button(83, true);
  hhb_button(83, false);
  EXPECT_EQ(ctl_.sent, (std::vector<std::string>{"jog 1 0 1", "jog 1 0 0", "jog 2 0 0", "jog 1 7 -1", "jog 1 7 0",
                                                 "jog 2 7 0"}));
  ctl_.sent.clear();
  jog_axis_button(8, true, true);
  EXPECT_TRUE(ctl_.sent.empty());
}

TEST_F(HhbButtonsTest, StopButtonTogglesTheEstopFlagAndActsWhileTheSetupPageHoldsTheButtons) {
  hhb_state().setup_page_holds_buttons = true;
  hhb_button(0, true);
  hhb_button(68, true);
  EXPECT_TRUE(ctl_.sent.empty());
  hhb_button(53, true);
  EXPECT_EQ(ctl_.sent, std::vector<std::string>{"operator_stop"});
  EXPECT_TRUE(hhb_state().hhb_estop_flag);
  EXPECT_TRUE(hhb_state().stop_from_hhb);
  EXPECT_EQ(pane_, "ESTOP");
  hhb_button(53, true);
  EXPECT_FALSE(hhb_state().hhb_estop_flag);
  EXPECT_EQ(pane_, "HHB Speed: 50%");
}

TEST_F(HhbButtonsTest, HeadSelectionSetsTheHeadAxesAndArmsItsTimerUntilReleased) {
  HhbState& h = hhb_state();
  h.head_axis_table[0][2] = 4;
  h.head_axis_table[3][2] = 9;
  h.head_axis_table[1][1] = 6;  // another head's axis
  hhb_button(30, true);         // head 2
  EXPECT_EQ(h.selected_head, 2);
  EXPECT_EQ(sent_head_, 2);
  EXPECT_EQ(std::count(sent_flags_.begin(), sent_flags_.end(), 1), 2);
  EXPECT_EQ(sent_flags_[4], 1);
  EXPECT_EQ(sent_flags_[9], 1);
  EXPECT_TRUE(main_.timer_active(TIMER_HEAD_SELECT + 2));
  hhb_button(30, false);
  EXPECT_FALSE(main_.timer_active(TIMER_HEAD_SELECT + 2));
}

TEST_F(HhbButtonsTest, TestBitsFollowPressAndRelease) {
  hhb_button(36, true);
  hhb_button(36, false);
  hhb_button(91, true);
  EXPECT_EQ(ctl_.sent, (std::vector<std::string>{"test_bit 0 1", "test_bit 0 0", "test_bit 3 1"}));
}

}  // namespace
}  // namespace tavix::shell
