/*
 * Exercises the axis headings through simulated mouse clicks on the numeric editor, and in one
 * case through a direct call. The fixture installs a recording controller, scripted message
 * answers and a job host, then links the heading functions into the editor, so a click runs the
 * real heading code while its requests land in a list. Tests set the engaged flags, mimic states
 * and controller answers first, click, then compare the request order, the heading faces and the
 * messages. The link, job and axis tables are process-wide state, which is why setup resets them
 * before each test and the links are installed before the test builds its screen.
 */
#include "operator/editing/axis_headings.h"

#include <gtest/gtest.h>

#include <map>

#include "operator/editing/control_modes.h"
#include "operator/editing/editor_test_support.h"
#include "operator/link/builtin_road_test_support.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_state.h"
#include "operator/shell/axis_tables.h"
#include "operator/moveengine/job_flags_test_host.h"
#include "operator/link/run_state_vars.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_commands.h"
#include "operator/runcontrol/run_test_support.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::editing {
namespace {

using tavix::testing::centre_of;
using tavix::testing::mouse_click;
using tavix::testing::mouse_press;
using tavix::testing::mouse_release;

// A controller that records every request of the headings and answers from
// what the test set.
class RecordingHeadingController : public HeadingController {
 public:
  // Requests in call order, as text and then a number: "enable 2" is axis 2, while "goto 0"
  // carries the mode. The axis state, axis type, position and target queries are not logged, so an
  // expected list holds only commands and position reads.
  std::vector<std::string> sent;
  std::map<int, std::int16_t> state_words;
  int read_answer = 0;
  int enable_answer = 0;
  std::vector<float> positions = {0, 0, 0, 0};
  std::vector<float> targets = {0, 0, 0, 0};

  int enable_axis(int a) override { return log("enable", a), enable_answer; }
  int disable_axis(int a) override { return log("disable", a), 0; }
  // An axis the test gave no state word answers 0, so it is not on a limit and raises no override
  // question.
  int axis_state(int a, std::int16_t* w) override {
    *w = state_words.count(a) != 0 ? state_words[a] : 0;
    return 0;
  }
  int read_positions(int a) override { return log("readpos", a), read_answer; }
  int override_limits(int a) override { return log("override", a), 0; }
  int goto_positions(int m) override { return log("goto", m), 0; }
  // Logs the state before the axis, so state 1 for axis 3 reads "mimic 1 3". It also stores the
  // state in the link's table, so that a later read of the axis's mimic state sees what was
  // requested.
  int set_mimic_state(int a, std::int16_t s) override {
    log("mimic " + std::to_string(s), a);
    link::link_state().axis_mimic[static_cast<std::size_t>(a)] = s;
    return 0;
  }
  int controller_axis_type(int, int* type) override { return *type = 0, 0; }
  int axis_position(int a, float* p) override { return *p = positions[static_cast<std::size_t>(a)], 0; }
  int goto_targets(std::vector<float>& t, int) override { return t = targets, 0; }
  void home_axis(int a) override { log("home", a); }
  void log(const std::string& what, int axis) { sent.push_back(what + " " + std::to_string(axis)); }
};

class AxisHeadings : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    engine::reset_job_state();
    engine::set_job_host(&job_host);
    reset_axis_heading_state();
    reset_control_mode_state();
    runcontrol::reset_run_command_services();
    runcontrol::reset_run_calls();
    // Counts starts of the status timer, by which a test tells whether a go-to was really begun.
    runcontrol::run_calls().start_status_timer = [this] { ++monitors; };
    runcontrol::run_calls().show_run_views = [] {};
    link::reset_link_state();
    link::reset_run_state_vars();
    set_heading_controller(&ctl);
    previous = shell::install_message_windows(&messages);
    link::set_job_status(0);
    install_axis_state_links();
    shell::axis_tables().records.assign(kAxes, Axisdata{});
    for (auto& r : shell::axis_tables().records) {
      // Limits of plus and minus 100 on every axis give the limit question a known distance: a
      // position of 99.5 is 0.500 below the upper limit.
      r.max_limit = 100;
      r.min_limit = -100;
    }
  }
  // The installed controller, message windows and job host are members of this fixture, so the
  // global pointers to them must be replaced before the fixture is destroyed.
  void TearDown() override {
    shell::install_message_windows(previous);
    set_heading_controller(nullptr);
    shell::axis_tables() = shell::AxisTables{};
    runcontrol::reset_run_command_services();
    runcontrol::reset_run_calls();
    reset_axis_heading_state();
    reset_control_mode_state();
    engine::set_job_host(nullptr);
    engine::reset_job_state();
    EditorTest::TearDown();
  }
  widgets::CPushButton& heading(int column) { return *numeric_screen().axis_headings[static_cast<std::size_t>(column)]; }
  void click(int column) { mouse_click(heading(column), ui::MouseButton::Left, centre_of(heading(column))); }
  int job_status() { return link::job_status(); }

  engine::TestJobHost job_host;
  RecordingHeadingController ctl;
  runcontrol::testing::ScriptedMessages messages;
  shell::MessageWindows* previous = nullptr;
  int monitors = 0;
};

TEST_F(AxisHeadings, FacesFollowTheEngagedAndMimicStatesAndOnlyExistingAxesGetHeadings) {
  make_move({0, 50});
  build();
  struct Case {
    bool engaged;
    std::int16_t mimic;
    ui::Colour face;
  };
  // Any non-zero mimic state changes the face: 2 while engaged gives the mimic face, and 1 while
  // disengaged gives the disengaged mimic face.
  for (const Case c : {Case{true, 0, 0}, Case{true, 2, kHeadingMimic}, Case{false, 0, kHeadingDisengaged},
                       Case{false, 1, kHeadingDisengagedMimic}}) {
    set_axis_engaged(1, c.engaged);
    link::link_state().axis_mimic[1] = c.mimic;
    show_axis_headings();
    EXPECT_EQ(heading(1).face(), c.face) << c.engaged << " " << c.mimic;
  }
  // Scrolled two axes on, the last two columns stand past the axis count.
  widgets::numeric_view().first_axis = 2;
  // With first_axis at 2, column 0 shows axis index 2, labelled "Axis 3", and column 1 shows index
  // 3. Columns 2 and 3 have no axis left, so a click there must send nothing.
  show_axis_headings();
  EXPECT_EQ(heading(0).label(), "Axis 3");
  EXPECT_EQ(heading(2).label(), "");
  EXPECT_EQ(heading(3).label(), "");
  ctl.sent.clear();
  click(3);
  EXPECT_TRUE(ctl.sent.empty());
}

TEST_F(AxisHeadings, ARenamedAxisShowsItsNewNameAtTheNextRedraw) {
  make_move({0, 50});
  build();
  // The axis set-up's Apply (or a job's own records) renames axis 2.
  shell::axis_tables().names.assign(4, std::string());
  // The stored name ends in a newline, which the heading must drop.
  shell::axis_tables().names[1] = "Lift\n";
  show_axis_headings();
  EXPECT_EQ(heading(1).label(), "Lift");
  EXPECT_EQ(heading(0).label(), "Axis 1") << "an axis without a name keeps its column's";
}

TEST_F(AxisHeadings, ALeftClickDisengagesAndEngagesTheAxis) {
  make_move({0, 50});
  build();
  set_axis_engaged(2, true);
  click(2);
  EXPECT_EQ(ctl.sent, (std::vector<std::string>{"disable 2"}));
  EXPECT_EQ(heading(2).face(), kHeadingDisengaged);
  click(2);
  EXPECT_EQ(ctl.sent.back(), "enable 2");
  EXPECT_EQ(heading(2).face(), 0u);
  EXPECT_TRUE(axis_engaged(2));
  // During a run and in the Cartesian display a click does nothing.
  ctl.sent.clear();
  // The job status returns to 0 before the display type changes, so each of the two conditions is
  // shown to block the click by itself.
  link::set_job_status(1);
  click(2);
  link::set_job_status(0);
  widgets::numeric_view().display_type = 3;
  click(2);
  EXPECT_TRUE(ctl.sent.empty());
}

TEST_F(AxisHeadings, LimitsAreOverriddenOnlyAfterTheOperatorAgreesToTheNamedAxisAndDistance) {
  make_move({0, 50});
  build();
  set_axis_engaged(1, false);
  // Bit 2 is one of kAxisOnLimitBits, so this enable has to ask before it overrides the limits.
  // After a refusal only the position read has gone out.
  ctl.state_words[1] = 1 << 2;
  ctl.positions[1] = 99.5f;
  messages.answers = {false};
  click(1);
  ASSERT_EQ(messages.count("ask:"), 1);
  EXPECT_NE(messages.shown.back().find("Axis 2"), std::string::npos);
  EXPECT_NE(messages.shown.back().find("0.500 from its upper limit"), std::string::npos);
  EXPECT_EQ(ctl.sent, (std::vector<std::string>{"readpos 1"}));
  EXPECT_FALSE(axis_engaged(1));

  messages.answers = {true};
  ctl.sent.clear();
  click(1);
  EXPECT_EQ(ctl.sent, (std::vector<std::string>{"readpos 1", "override 1", "enable 1"}));
  EXPECT_TRUE(axis_engaged(1));
}

TEST_F(AxisHeadings, TheGoToAfterAnEnableStartsOnlyAfterItsDistancesWereAgreed) {
  make_move({0, 50});
  build();
  set_axis_engaged(0, false);
  // This word has neither limit bit set, so the only question asked is the one about the go-to.
  ctl.state_words[0] = 1;
  ctl.read_answer = kGotoNeeded;
  ctl.positions = {10, 0, 5, 0};
  // Only index 2 differs from its position, 7.25 against 5, so the question lists Axis 3 by 2.250
  // and leaves out the axes that stay put.
  ctl.targets = {10, 0, 7.25f, 0};
  messages.answers = {false};
  click(0);
  ASSERT_EQ(messages.count("ask:"), 1);
  EXPECT_EQ(messages.shown.back(), "ask: Engaging Axis 1 needs a go-to that moves\n   Axis 3 by 2.250\n Go to the positions now ? ");
  // The enable itself precedes the question, so refusing holds back the go-to but not the enable.
  EXPECT_EQ(ctl.sent, (std::vector<std::string>{"readpos 0", "enable 0"}));
  EXPECT_EQ(job_status(), 0);
  EXPECT_EQ(monitors, 0);

  set_axis_engaged(0, false);
  messages.answers = {true};
  ctl.sent.clear();
  click(0);
  EXPECT_EQ(ctl.sent, (std::vector<std::string>{"readpos 0", "enable 0", "goto 0"}));
  EXPECT_EQ(job_status(), 1);
  EXPECT_EQ(link::job_run_status(), 4);
  EXPECT_EQ(monitors, 1);
}

TEST_F(AxisHeadings, AnAxisLearningMimicIsLeftInPlaybackWithoutTheMimicDisplay) {
  make_move({0, 50});
  build();
  set_axis_engaged(3, false);
  link::link_state().axis_mimic[3] = 1;
  click(3);
  // The axis is put in state 3 before the enable, and the same request is repeated after it.
  EXPECT_EQ(ctl.sent, (std::vector<std::string>{"mimic 3 3", "enable 3", "mimic 3 3"}));
  EXPECT_EQ(link::get_axis_mimic_state(3), 3);
  // With the mimic display on, learning stays learning.
  set_axis_engaged(3, false);
  link::link_state().axis_mimic[3] = 1;
  control_mode_state().mimic_display_on = true;
  click(3);
  EXPECT_EQ(link::get_axis_mimic_state(3), 1);
  // A refused enable names why and leaves the axis as it was.
  set_axis_engaged(3, false);
  ctl.enable_answer = 39;
  link::link_state().axis_mimic[3] = 0;
  click(3);
  EXPECT_EQ(messages.count("error: Can't Enable a Keep Head Level Axis"), 1);
  EXPECT_FALSE(axis_engaged(3));
}

TEST_F(AxisHeadings, AMiddleClickDeactivatesTheAxisAndGreysItsColumn) {
  // The engine's active flags change only while the rig is stopped, which
  // the built-in core answers.
  tavix::testing::TempDir dir;
  // The built-in core must be open and started before the middle click, or the active flag would
  // not change.
  ASSERT_NO_FATAL_FAILURE(link::testing::open_builtin_road(dir.path()));
  ASSERT_EQ(link::ctl_start_system(0, kAxes), 0);
  make_move({0, 50, 100});
  build();
  mouse_press(heading(1), ui::MouseButton::Middle, centre_of(heading(1)));
  mouse_release(heading(1), ui::MouseButton::Middle, centre_of(heading(1)));
  EXPECT_EQ(engine::move_state().axis_inactive[1], 1);
  EXPECT_TRUE(heading(1).inactive());
  for (int row = 0; row < 3; ++row) {
    EXPECT_FALSE(cell(row, 1)->active) << row;
    EXPECT_TRUE(cell(row, 0)->active) << row;
  }
  // Calls the function directly, without the mouse, to show that a second toggle restores the
  // flag, the heading and the cells.
  toggle_axis_active(&heading(1), 1);
  EXPECT_EQ(engine::move_state().axis_inactive[1], 0);
  EXPECT_FALSE(heading(1).inactive());
  EXPECT_TRUE(cell(2, 1)->active);
  link::testing::close_builtin_road();
  root::testing::reset_whole_core();
  link::reset_link_state();
}

}  // namespace
}  // namespace tavix::editing
