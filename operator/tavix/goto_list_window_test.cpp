// The go-to list pages with the program's own windows on the built-in core:
// Store by a click takes the axes' positions, a right click on "Store 3"
// empties the third list, Goto plans every axis to its entry with blanks
// left where they are, the box's list key goes to the same list, and
// "Zero At" sets the axes to their Transport values; on the engaged core the
// dummy axes reach a list, and an armed go-to refuses the next, and the
// backlash list's Calculate and Goto bring them to where the move's start is
// taken up.

#include <algorithm>
#include <array>
#include <chrono>

#include "common/blank.h"
#include "operator/editing/editor_state.h"
#include "operator/jobs/job_move.h"
#include "operator/jobs/job_state.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/moveengine/clearjob.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/tavix/editor_wiring.h"
#include "operator/tavix/job_wiring.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/run_state_vars.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/setup/misc/goto_list_pages.h"
#include "operator/setup/misc/stored_positions.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/tavix/multihead_wiring.h"
#include "operator/tavix/safety_wiring.h"
#include "operator/tavix/setup_window_test_support.h"
#include "operator/tavix/x_session_test_support.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/push_button.h"
#include "testing/ui/input_glue.h"

namespace tavix {
namespace {

using tavix::testing::kAxes;

// The engine's move for a test: the first axis from 0 to 10 over frames 0
// to 50, the others standing at 2. The engine reads the axes the controller
// was sent, as the program's main installs it; the job record and the move
// start empty, whatever an earlier test left, and are put back as they were.
struct MoveOnTheEngine {
  std::int16_t before = engine::move_state().naxes;
  jobs::JobRecord job = jobs::job_state().job;
  ~MoveOnTheEngine() {
    (void)engine::clearjob();
    engine::move_state().naxes = before;
    jobs::job_state().job = job;
    editing::reset_editor_state();
  }
  static void make(LinkWiring& wiring) {
    wiring.engine_host.axis_source = app::engine_axis_record;
    jobs::job_state().job = jobs::JobRecord{};
    editing::reset_editor_state();
    // The engine's job record too (a tracking record another test read would
    // make this move a tracking one); its link to the controller stays.
    engine::JobHost* host = engine::job_state().host;
    engine::reset_job_state();
    (void)engine::set_job_host(host);
    ASSERT_EQ(engine::clearjob(), 0);
    engine::move_state().naxes = kAxes;
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(link::tio_add_waypoint_v(), 0);
      ASSERT_EQ(link::tio_set_position_time_v(0, 50.0f * static_cast<float>(k)), 0);
    }
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(link::tio_get_point_v(k), 0);
      for (int a = 0; a < kAxes; ++a) {
        ASSERT_EQ(link::tio_set_position_v(a, a == 0 ? 10.0f * static_cast<float>(k) : 2.0f), 0) << a;
      }
    }
    runcontrol::set_job_f(runcontrol::jobf::kMoveSpeed, 25.0f);
    runcontrol::set_job_f(runcontrol::jobf::kMoveStart, 0.0f);
    runcontrol::set_job_f(runcontrol::jobf::kMoveLength, 50.0f);
  }
};

class GotoListWindow : public tavix::testing::SetupWindowTest {
 protected:
  void SetUp() override {
    SetupWindowTest::SetUp();
    runcontrol::reset_run_calls();
    runcontrol::RunCalls& c = runcontrol::run_calls();
    c.set_goto_target = [](int axis, float v) { return static_cast<int>(link::ctl_set_goto_target(axis, v)); };
    c.ctl_goto_positions = [](int mode) { return static_cast<int>(link::ctl_goto_positions(mode)); };
    c.run_state = [](int* s) {
      std::int16_t state = 0;
      const int status = link::ctl_get_run_state(&state);
      *s = state;
      return status;
    };
    c.show_run_views = [] {};
    c.start_status_timer = [] {};
    c.stop_live_control = [] {};
    saved_hhb = shell::hhb_services();
    shell::CommandMap map;
    app::install_safety_pages(map);
  }
  void close_windows() override { setup::close_goto_list_pages(); }
  void TearDown() override {
    SetupWindowTest::TearDown();
    shell::hhb_services() = saved_hhb;
    runcontrol::reset_run_calls();
    runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
    link::reset_run_state_vars();
  }
  static widgets::CPushButton* button(ui::Window* w, const std::string& text) {
    if (w == nullptr) return nullptr;
    for (ui::Window* c : w->children()) {
      if (auto* b = dynamic_cast<widgets::CPushButton*>(c); b != nullptr && b->text() == text) return b;
    }
    return nullptr;
  }
  static void right_click(ui::Window* w) {
    ASSERT_NE(w, nullptr);
    const ui::Rect r = w->rect();
    tavix::testing::mouse_click(*w, ui::MouseButton::Right, ui::Point{(r.right - r.left) / 2, (r.bottom - r.top) / 2});
    ui::process_events();
  }
  // The end position of each axis's planned go-to.
  static std::array<float, kAxes> planned() {
    std::array<std::array<float, 4>, kAxes> records{};
    EXPECT_EQ(link::ctl_get_goto_records(records.data(), kAxes), 0);
    std::array<float, kAxes> out{};
    for (std::size_t a = 0; a < kAxes; ++a) out[a] = records[a][2];
    return out;
  }
  static float position(int axis) {
    float v = 0;
    EXPECT_EQ(link::ctl_get_axis_position(1, axis, &v), 0);
    return v;
  }
  shell::HhbServices saved_hhb;
};

TEST_F(GotoListWindow, StoreGotoAndClearByClicksOnTheListedPositions) {
  for (int a = 0; a < kAxes; ++a) ASSERT_EQ(link::ctl_set_axis_position(a, 10.0f + static_cast<float>(a)), 0);
  setup::show_goto_listed_positions();
  widgets::CDialogWindow* page = setup::listed_positions_window();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->text(), "Goto Listed Positions");
  ASSERT_NO_FATAL_FAILURE(click(button(page, "Store 1")));
  std::span<float> list0 = setup::stored_row(0);
  for (int a = 0; a < kAxes; ++a) EXPECT_NEAR(list0[static_cast<std::size_t>(a)], 10.0f + static_cast<float>(a), 1e-3f) << a;

  std::span<float> list2 = setup::stored_row(2);
  list2[0] = 5.0f;
  ASSERT_NO_FATAL_FAILURE(right_click(button(page, "Store 3")));
  for (float v : list2) EXPECT_TRUE(is_blank_value(v)) << "the third list is empty";
  EXPECT_FALSE(is_blank_value(list0[0])) << "the first stays";

  // Axis 1 left blank: it stays where it is.
  for (int a = 0; a < kAxes; ++a) ASSERT_EQ(link::ctl_set_axis_position(a, 0.0f), 0);
  list0[1] = blank_float();
  ASSERT_NO_FATAL_FAILURE(click(button(page, "Goto 1")));
  std::array<float, kAxes> end = planned();
  EXPECT_NEAR(end[0], 10.0f, 1e-3f);
  EXPECT_NEAR(end[1], 0.0f, 1e-3f) << "a blank entry does not move its axis";
  EXPECT_NEAR(end[5], 15.0f, 1e-3f);
  // The planned go-to per axis, its buttons live while the controller waits to go.
  link::run_state_vars().last_run_state = 3;
  setup::show_gotos_data();
  widgets::CDialogWindow* data = setup::gotos_data_window();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text(), "Gotos Data per axis");
  ASSERT_NE(data->child(widgets::kCmdApply), nullptr);
  EXPECT_TRUE(data->child(widgets::kCmdApply)->enabled());
  std::vector<float> shown;
  for (ui::Window* c : data->children()) {
    if (auto* e = dynamic_cast<widgets::CNumericEdit*>(c)) {
      e->Refresh();
      shown.push_back(std::stof(e->text()));
    }
  }
  ASSERT_EQ(shown.size(), 3u * kAxes);
  EXPECT_NEAR(shown[1], 10.0f, 1e-2f) << "the first axis's To";
  link::reset_run_state_vars();
  (void)link::ctl_stop();
  runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);

  // Box key 24: the list "Goto Position 1" shows.
  list0[0] = -4.0f;
  setup::show_goto_positions(0);
  ASSERT_NE(setup::goto_list_window(), nullptr);
  EXPECT_EQ(setup::goto_list_window()->text(), "Goto Position 1");
  shell::hhb_services().goto_listed_positions(0);
  end = planned();
  EXPECT_NEAR(end[0], -4.0f, 1e-3f);
}

TEST_F(GotoListWindow, ZeroAtSetsTheTransportValuesAndTheKindsShowTheirButtons) {
  auto& recs = shell::axis_tables().records;
  ASSERT_GE(recs.size(), static_cast<std::size_t>(kAxes));
  for (auto& r : recs) r.transport = blank_float();
  recs[2].transport = 7.5f;
  ASSERT_EQ(link::ctl_set_axis_position(3, 1.0f), 0);
  setup::stored_row(1)[2] = 99.0f;
  setup::show_goto_positions(1);
  ASSERT_NO_FATAL_FAILURE(click(button(setup::goto_list_window(), "Zero At")));
  EXPECT_NEAR(position(2), 7.5f, 1e-3f) << "the Transport value, not list 2's";
  EXPECT_NEAR(position(3), 1.0f, 1e-3f) << "no Transport value: the axis keeps its position";

  setup::show_goto_positions(setup::kGotoListTransport);
  widgets::CDialogWindow* page = setup::goto_list_window();
  EXPECT_EQ(page->text(), "Goto Transport Positions");
  EXPECT_EQ(button(page, "Store"), nullptr);
  EXPECT_EQ(setup::stored_row(setup::kGotoListTransport)[2], 7.5f);
  setup::show_goto_positions(setup::kGotoListBacklash);
  EXPECT_NE(button(setup::goto_list_window(), "Calculate"), nullptr);
  EXPECT_NE(button(setup::goto_list_window(), "Store"), nullptr);
}

// The extents need a move and no run armed; without either the page stays
// closed and says why.
TEST_F(GotoListWindow, ExtentPagesRefuseWithoutAMoveOrWithARunArmed) {
  setup::close_goto_list_pages();
  ui::process_events();
  runcontrol::set_job_f(runcontrol::jobf::kMoveLength, 0.0f);
  shell::CommandMap map;
  app::install_goto_list_pages(map);
  ASSERT_TRUE(map.run(2513));
  EXPECT_EQ(setup::goto_list_window(), nullptr);
  EXPECT_EQ(error_text(), "No valid job to goto preroll/postroll extents");

  runcontrol::set_job_f(runcontrol::jobf::kMoveLength, 50.0f);
  runcontrol::set_job_i(runcontrol::jobf::kStatus, 1);
  ASSERT_TRUE(map.run(2514));
  EXPECT_EQ(setup::goto_list_window(), nullptr) << "the armed run is not stopped for a list";
  EXPECT_EQ(error_text(), " Illegal runstate for going to a position ");
  runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
}

// A move of the first axis from 0 to 10: run forward, the pre-roll backs
// it off below 0 and the post-roll carries it past 10, so the pre-roll
// page lists its lowest pre-roll position and the post-roll page its
// highest post-roll one; run backward, the other way about. An axis that
// does not move is listed where it stands.
TEST_F(GotoListWindow, ExtentsAreTheFarthestRollPositionsOnTheRunsSide) {
  MoveOnTheEngine move;
  ASSERT_NO_FATAL_FAILURE(move.make(wiring_));
  struct Case {
    float run_start, run_end;
    int kind;
    bool below;   // the entry lies below the run's end of the move
    float at;     // that end's position
  };
  const Case cases[] = {{0, 50, setup::kGotoListPreroll, true, 0.0f},
                        {0, 50, setup::kGotoListPostroll, false, 10.0f},
                        {50, 0, setup::kGotoListPreroll, false, 10.0f},
                        {50, 0, setup::kGotoListPostroll, true, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE("run " + std::to_string(c.run_start) + " to " + std::to_string(c.run_end) + ", kind " +
                 std::to_string(c.kind));
    runcontrol::set_job_f(runcontrol::jobf::kRunStart, c.run_start);
    runcontrol::set_job_f(runcontrol::jobf::kRunEnd, c.run_end);
    setup::show_goto_positions(c.kind);
    widgets::CDialogWindow* page = setup::goto_list_window();
    ASSERT_NE(page, nullptr) << error_text();
    EXPECT_EQ(page->text(), c.kind == setup::kGotoListPreroll ? "Goto Preroll Extent" : "Goto Postroll Extent");
    std::span<float> list = setup::stored_row(c.kind);
    ASSERT_FALSE(is_blank_value(list[0]));
    const float listed = list[0];
    ASSERT_NO_FATAL_FAILURE(click(button(page, "Store")));
    EXPECT_EQ(list[0], listed) << "the extents are the move's: Store is disabled";
    if (c.below) {
      EXPECT_LT(list[0], c.at - 0.01f);
    } else {
      EXPECT_GT(list[0], c.at + 0.01f);
    }
    EXPECT_NEAR(list[1], 2.0f, 1e-3f);
    EXPECT_EQ(runcontrol::job_i(runcontrol::jobf::kStatus), 0);
  }
}

// The go-to lists are the one table a job stores and reads: row r is the
// job's set r + 1.
TEST_F(GotoListWindow, AJobStoresTheListsTheyShow) {
  jobs::JobHooks saved = jobs::job_state().hooks;
  app::install_job_store([](const std::string&) {});
  setup::stored_row(0)[3] = 12.5f;
  setup::stored_row(setup::kGotoListTransport)[1] = -3.0f;
  const jobs::JobImage im = jobs::gather_job_image(false);
  EXPECT_EQ(im.goto_positions[1][3], 12.5f);
  EXPECT_EQ(im.goto_positions[setup::kGotoListTransport + 1][1], -3.0f);
  jobs::job_state().hooks = saved;
}

TEST_F(GotoListWindow, GotoBringsTheDummyAxesToTheListAndAnArmedRunRefusesTheNext) {
  ASSERT_EQ(link::ctl_engage_axes(10.0f), 0);
  for (int a = 0; a < kAxes; ++a) ASSERT_EQ(link::ctl_set_axis_position(a, 0.0f), 0);
  setup::show_goto_listed_positions();
  widgets::CDialogWindow* page = setup::listed_positions_window();
  ASSERT_NE(page, nullptr);
  std::span<float> list0 = setup::stored_row(0);
  std::span<float> list1 = setup::stored_row(1);
  for (int a = 0; a < kAxes; ++a) {
    list0[static_cast<std::size_t>(a)] = 1.0f + 0.5f * static_cast<float>(a);
    list1[static_cast<std::size_t>(a)] = -2.0f;
  }
  list0[1] = blank_float();
  const auto run_state = [] {
    std::int16_t s = -1;
    return link::ctl_get_run_state(&s) == 0 ? static_cast<int>(s) : -1;
  };
  ASSERT_NO_FATAL_FAILURE(click(button(page, "Goto 1")));
  ASSERT_TRUE(tavix::testing::wait_until([&] { return run_state() == 3; }, std::chrono::seconds(20))) << error_text();
  EXPECT_EQ(runcontrol::job_i(runcontrol::jobf::kStatus), 1) << "the go-to is armed for the run monitor";

  // Armed: the next list's Goto is refused and plans nothing.
  ASSERT_NO_FATAL_FAILURE(click(button(page, "Goto 2")));
  EXPECT_EQ(error_text(), " Illegal runstate for going to a position ");
  EXPECT_NEAR(planned()[0], 1.0f, 1e-3f);

  // Go: the dummy axes reach the list; the blank one stays.
  ASSERT_EQ(link::ctl_goto_start(0), 0);
  ASSERT_TRUE(tavix::testing::wait_until([&] { return run_state() == 1; }, std::chrono::seconds(30))) << run_state();
  for (int a = 0; a < kAxes; ++a) {
    const float want = a == 1 ? 0.0f : 1.0f + 0.5f * static_cast<float>(a);
    EXPECT_NEAR(position(a), want, 1e-3f) << "axis " << a;
  }
}

// The move takes the first axis up from 0: it comes to the start from
// below, the axes that stand come from above; an entry emptied by hand
// leaves its axis where it is.
TEST_F(GotoListWindow, BacklashCalculateAndGotoBringTheDummyAxesToTheTakenUpStart) {
  MoveOnTheEngine move;
  ASSERT_NO_FATAL_FAILURE(move.make(wiring_));
  runcontrol::set_job_f(runcontrol::jobf::kRunStart, 0.0f);
  runcontrol::set_job_f(runcontrol::jobf::kRunEnd, 50.0f);
  struct Records {
    std::vector<Axisdata> was = shell::axis_tables().records;
    ~Records() { shell::axis_tables().records = was; }
  } records;
  for (Axisdata& r : shell::axis_tables().records) r.backlash_offset = 0.5f;
  ASSERT_EQ(link::ctl_engage_axes(10.0f), 0);
  for (int a = 0; a < kAxes; ++a) ASSERT_EQ(link::ctl_set_axis_position(a, 0.0f), 0);
  setup::show_goto_positions(setup::kGotoListBacklash);
  widgets::CDialogWindow* page = setup::goto_list_window();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->text(), "Goto Backlash Positions");
  ASSERT_NO_FATAL_FAILURE(click(button(page, "Calculate")));
  std::span<float> list = setup::stored_row(setup::kGotoListBacklash);
  EXPECT_NEAR(list[0], -0.5f, 1e-3f);
  for (int a = 1; a < kAxes; ++a) EXPECT_NEAR(list[static_cast<std::size_t>(a)], 2.5f, 1e-3f) << a;
  list[3] = blank_float();

  const auto run_state = [] {
    std::int16_t s = -1;
    return link::ctl_get_run_state(&s) == 0 ? static_cast<int>(s) : -1;
  };
  ASSERT_NO_FATAL_FAILURE(click(button(page, "Goto")));
  ASSERT_TRUE(tavix::testing::wait_until([&] { return run_state() == 3; }, std::chrono::seconds(20))) << error_text();
  ASSERT_EQ(link::ctl_goto_start(0), 0);
  ASSERT_TRUE(tavix::testing::wait_until([&] { return run_state() == 1; }, std::chrono::seconds(30))) << run_state();
  for (int a = 0; a < kAxes; ++a) {
    const float want = a == 0 ? -0.5f : a == 3 ? 0.0f : 2.5f;
    EXPECT_NEAR(position(a), want, 1e-3f) << "axis " << a;
  }
}

}  // namespace
}  // namespace tavix
