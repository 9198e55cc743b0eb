#include "operator/tools/iconic/iconic_waypoints.h"

#include <gtest/gtest.h>

#include <fstream>

#include "operator/link/axis_records.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_api_readings.h"
#include "operator/link/run_operations.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/test_host.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/shell/controller_fake_test_support.h"
#include "operator/storage/settings_state.h"
#include "operator/tools/iconic/iconic_motion.h"
#include "operator/tools/iconic/iconic_window.h"
#include "operator/widgets/numeric_view.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

// After the program's headers: their records name a field as Qt's keywords do.
#include <QCoreApplication>
#include <QEvent>

namespace tavix::iconic {
namespace {

// The launcher over an in-process move of three axes (no controller: the
// rig's positions cannot be read, so none are stored), the waypoint dialog's
// seam installed.
class IconicWaypointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    reset_iconic_services();
    reset_iconic_window_services();
    install_iconic_waypoints();
    iconic_services().axis_names = [this] { return names_; };
    iconic_services().display_lines = [this](int mode) { redraws_.push_back(mode); };
    engine::reset_move_state(3);
    engine::set_engine_host(&host_);
    widgets::reset_numeric_view();
    reset_lens_roles();
    runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
    runcontrol::set_job_f(runcontrol::jobf::kCurrentFrame, 0);
    old_folder_ = video::set_device_folder(devices_.path().string());
    old_box_ = ui::set_message_box_hook([](const ui::BoxRequest&) { return ui::BoxAnswer::Ok; });
    ASSERT_TRUE(top_.create(nullptr, {20, 20, 1020, 740}, 0, "Waypoint test", ui::WindowKind::TopLevel));
    top_.show();
  }
  void TearDown() override {
    iconic_close_window();
    if (top_.created()) top_.destroy();
    ui::set_message_box_hook(old_box_);
    video::set_device_folder(old_folder_);
    reset_iconic_window_services();
    reset_iconic_services();
    engine::set_engine_host(nullptr);
    engine::reset_move_state();
    widgets::reset_numeric_view();
    reset_lens_roles();
    runcontrol::set_job_f(runcontrol::jobf::kCurrentFrame, 0);
  }
  // No lens flags, roles or readings: every axis stores its position; no
  // run calls or go-to of the program.
  static void reset_lens_roles() {
    runcontrol::reset_run_calls();
    link::reset_run_ops_services();
    storage::settings_state().config.jobflags = JobFlags{};
    link::reset_axis_table();
    link::engine_readings() = link::EngineReadings{};
  }
  CIconicDlg& open() {
    std::ofstream(jobs_dir_.file("iconic.xml")) << "<iconic><move_list_capacity>4</move_list_capacity></iconic>";
    iconic_open_window(top_, 1000, 720, false);
    CIconicDlg* w = iconic_window();
    EXPECT_NE(w, nullptr);
    w->jobs().set_folder(jobs_dir_.path().string() + "/");
    iconic_refresh_for_move();
    return *w;
  }
  CIconicWaypointDlg& press_way_point(CIconicDlg& w) {
    ui::Button& b = *w.button(kIdWayPoint);
    testing::mouse_click(b, ui::MouseButton::Left, testing::centre_of(b));
    EXPECT_NE(iconic_waypoint_dialog(), nullptr);
    return *iconic_waypoint_dialog();
  }
  void click(ui::Window& b) { testing::mouse_click(b, ui::MouseButton::Left, testing::centre_of(b)); }
  int waypoints() const { return static_cast<int>(waypoint_times().size()); }

  engine::TestHost host_{3};
  std::vector<std::string> names_{"Track", "Lift", "Pan"};
  std::vector<int> redraws_;
  testing::TempDir devices_, jobs_dir_;
  std::string old_folder_;
  ui::MessageBoxHook old_box_;
  ui::Window top_;
};

TEST_F(IconicWaypointsTest, RowsGrowTheDialog) {
  CIconicDlg& w = open();
  CIconicWaypointDlg& d = press_way_point(w);
  ASSERT_EQ(d.rows(), 3);
  const int three = d.rect().height();
  EXPECT_EQ(d.grown_height(), 2 * 27);
  EXPECT_EQ(d.value(0).GetText(), "0.000");
  click(d.close_button());
  EXPECT_EQ(iconic_waypoint_dialog(), nullptr);

  names_ = {"Track"};
  iconic_refresh_for_move();
  CIconicWaypointDlg& one = press_way_point(w);
  ASSERT_EQ(one.rows(), 1);
  EXPECT_EQ(one.grown_height(), 0);
  EXPECT_EQ(three - one.rect().height(), 2 * 27);
}

TEST_F(IconicWaypointsTest, StartEndThenUpdateOrCreate) {
  CIconicDlg& w = open();
  CIconicWaypointDlg& d = press_way_point(w);
  EXPECT_EQ(d.main_button().text(), "SET START");
  click(d.main_button());
  // The start and the end: two waypoints, the end to be set next.
  EXPECT_EQ(waypoints(), 2);
  EXPECT_EQ(widgets::numeric_view().line_count, 2);
  EXPECT_TRUE(d.end_pending());
  EXPECT_EQ(d.main_button().text(), "SET END");
  EXPECT_FALSE(d.delete_button().enabled());
  click(d.main_button());
  EXPECT_FALSE(d.end_pending());
  EXPECT_EQ(waypoints(), 2);
  EXPECT_EQ(d.main_button().text(), "UPDATE");  // the marker is on the start

  // Off every waypoint: CREATE inserts one there; DELETE then removes it.
  runcontrol::set_job_f(runcontrol::jobf::kCurrentFrame, 10);
  w.OnIdleUpdate();
  EXPECT_EQ(d.main_button().text(), "CREATE");
  EXPECT_FALSE(d.delete_button().enabled());
  redraws_.clear();
  click(d.main_button());
  EXPECT_EQ(waypoint_times(), (std::vector<float>{0, 10, 50}));
  // The numeric editor shows the new line: every line, then the stored one.
  ASSERT_FALSE(redraws_.empty());
  EXPECT_EQ(redraws_.front(), 0);
  EXPECT_EQ(redraws_.back(), 1);
  w.OnIdleUpdate();
  EXPECT_EQ(d.main_button().text(), "UPDATE");
  EXPECT_TRUE(d.delete_button().enabled());
  click(d.delete_button());
  EXPECT_EQ(waypoint_times(), (std::vector<float>{0, 50}));
  w.OnIdleUpdate();
  EXPECT_FALSE(d.delete_button().enabled());  // start and end stay
}

TEST_F(IconicWaypointsTest, CloseForgetsAPendingEnd) {
  CIconicDlg& w = open();
  CIconicWaypointDlg& d = press_way_point(w);
  click(d.main_button());
  ASSERT_TRUE(d.end_pending());
  click(d.close_button());
  EXPECT_EQ(iconic_waypoint_dialog(), nullptr);
  CIconicWaypointDlg& again = press_way_point(w);
  EXPECT_FALSE(again.end_pending());
  EXPECT_EQ(again.main_button().text(), "UPDATE");
  // SCALE is the launcher's; the dialogs stay apart.
  EXPECT_EQ(waypoints(), 2);
}

TEST_F(IconicWaypointsTest, AWhileRunningMainButtonIsOff) {
  CIconicDlg& w = open();
  CIconicWaypointDlg& d = press_way_point(w);
  runcontrol::set_job_i(runcontrol::jobf::kStatus, 1);
  w.OnIdleUpdate();
  EXPECT_FALSE(d.main_button().enabled());
  runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
}

// The jog buttons move their axis only while held, and let go of it
// however the hold ends: a release, the dialog's close box, the launcher
// closed. A button without an axis sends nothing.
TEST_F(IconicWaypointsTest, AxisButtonsJogOnlyWhileHeld) {
  shell::testing::RecordingController controller;
  CIconicDlg& w = open();
  const auto jogs = [&] {
    std::vector<std::string> out;
    for (const std::string& s : controller.sent) {
      if (s.rfind("move ", 0) == 0) out.push_back(s);
    }
    return out;
  };
  const auto press = [](ui::Window& b) { testing::mouse_press(b, ui::MouseButton::Left, testing::centre_of(b)); };
  // The button let go later over the launcher (the stop went already).
  const auto let_go = [&] {
    testing::mouse_release(top_, ui::MouseButton::Left, {5, 5});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };

  CIconicWaypointDlg* d = &press_way_point(w);
  ASSERT_EQ(d->rows(), 3);
  press(d->increase(1));
  EXPECT_EQ(jogs(), (std::vector<std::string>{"move 1 1"}));
  testing::mouse_release(d->increase(1), ui::MouseButton::Left, testing::centre_of(d->increase(1)));
  EXPECT_EQ(jogs(), (std::vector<std::string>{"move 1 1", "move 0 1"}));
  controller.sent.clear();
  testing::mouse_click(d->decrease(0), ui::MouseButton::Left, testing::centre_of(d->decrease(0)));
  EXPECT_EQ(jogs(), (std::vector<std::string>{"move 2 0", "move 0 0"}));

  // Held while the dialog's close box is used.
  controller.sent.clear();
  press(d->increase(2));
  d->close();
  ui::process_events();
  EXPECT_EQ(iconic_waypoint_dialog(), nullptr);
  EXPECT_EQ(jogs(), (std::vector<std::string>{"move 1 2", "move 0 2"}));
  let_go();
  EXPECT_EQ(jogs().size(), 2u);

  // Held while the launcher closes.
  controller.sent.clear();
  d = &press_way_point(w);
  press(d->increase(0));
  iconic_close_window();
  ui::process_events();
  EXPECT_EQ(jogs(), (std::vector<std::string>{"move 1 0", "move 0 0"}));
  let_go();

  // No axis: a plain button.
  controller.sent.clear();
  CIconicAxisControlButton plain;
  plain.Create("+", {10, 10, 40, 40}, &top_, 9001, false);
  plain.show();
  press(plain);
  testing::mouse_release(plain, ui::MouseButton::Left, testing::centre_of(plain));
  EXPECT_TRUE(jogs().empty());
}

// A go-to moves the current frame only once it starts: not while the rig
// will not stop, nor to a waypoint outside the move.
TEST_F(IconicWaypointsTest, AGotoMovesTheCurrentFrameOnlyWhenItStarts) {
  std::vector<float> gone_to;
  link::run_ops_services().goto_frame = [&](float frame, int) { gone_to.push_back(frame); };
  CIconicDlg& w = open();
  click(press_way_point(w).main_button());
  ASSERT_EQ(waypoint_times(), (std::vector<float>{0, 50}));
  runcontrol::set_job_f(runcontrol::jobf::kMoveStart, 0);
  runcontrol::set_job_f(runcontrol::jobf::kMoveEnd, 50);
  runcontrol::set_job_f(runcontrol::jobf::kCurrentFrame, 0);
  gone_to.clear();

  // No controller answers: the rig never reports a stop.
  iconic_goto_waypoint(kGotoLast);
  EXPECT_EQ(runcontrol::job_f(runcontrol::jobf::kCurrentFrame), 0.0f);
  EXPECT_TRUE(gone_to.empty());

  // The rig at rest: the go-to starts and the frame follows it.
  runcontrol::RunCalls& c = runcontrol::run_calls();
  c.ctl_stop = [] { return 0; };
  c.run_state = [](int* s) { return *s = 1, 0; };
  c.pause_ms = [](int) {};
  iconic_goto_waypoint(kGotoLast);
  EXPECT_EQ(runcontrol::job_f(runcontrol::jobf::kCurrentFrame), 50.0f);
  EXPECT_EQ(gone_to, (std::vector<float>{50}));

  // A move now ending before its last waypoint: that go-to is dropped.
  runcontrol::set_job_f(runcontrol::jobf::kCurrentFrame, 0);
  runcontrol::set_job_f(runcontrol::jobf::kMoveEnd, 40);
  iconic_goto_waypoint(kGotoLast);
  EXPECT_EQ(runcontrol::job_f(runcontrol::jobf::kCurrentFrame), 0.0f);
  EXPECT_EQ(gone_to.size(), 1u);
}

// Which value of a waypoint an axis's store keeps, by the first rule that
// matches: the lens's focus and zoom, then the rig's kinematic slots.
TEST(IconicStoreRule, TheFirstMatchingRuleDecides) {
  StoreRoles r;
  r.focus = 4, r.zoom = 5, r.rig_slot8 = 6, r.rig_slot1 = 7;
  struct Case {
    std::size_t flag;
    std::int32_t value;
    int axis;
    StoreRule want;
  };
  const Case cases[] = {
      {0, 0, 4, StoreRule::Position},          // no flag: every axis its position
      {1, 1, 4, StoreRule::FocusNotional},     // focus follows, in notional value 0
      {1, 2, 4, StoreRule::FocusTarget},       // focus follows the target distance
      {1, 1, 0, StoreRule::Position},          // only the focus axis
      {23, 2, 5, StoreRule::ZoomNotional},     // a field-of-view lens
      {23, 3, 5, StoreRule::ZoomNotional},
      {23, 1, 5, StoreRule::Position},
      {23, 2, 4, StoreRule::Position},         // the lens in field of view: only its zoom
      {10, 2, 6, StoreRule::KinematicSlot8},
      {10, 1, 6, StoreRule::Position},
      {25, 1, 7, StoreRule::KinematicSlot1},
      {25, 1, 4, StoreRule::FocusSecond},
  };
  for (const Case& c : cases) {
    StoreRoles roles = r;
    roles.flags[c.flag] = c.value;
    EXPECT_EQ(store_rule(c.axis, roles), c.want) << "flag " << c.flag << " = " << c.value << ", axis " << c.axis;
  }
  // Focus following and the second focus rule: the first one wins.
  StoreRoles both = r;
  both.flags[1] = 1;
  both.flags[25] = 1;
  EXPECT_EQ(store_rule(4, both), StoreRule::FocusNotional);
}

// With the lens in field-of-view mode the zoom axis keeps the zoom's field
// of view (notional value 1) in the waypoint it is stored into: the start
// at SET START, the end at SET END once the go-to has put the frame there,
// even before the window's next idle pass has moved its marker.
TEST_F(IconicWaypointsTest, AFieldOfViewLensStoresTheZoomsNotionalValue) {
  storage::settings_state().config.jobflags.flags[JobFlags::S_CZOM] = 2;
  link::axis_table_state().zoom[0] = 1;
  link::engine_readings().cart[1] = 42.5f;
  CIconicDlg& w = open();
  CIconicWaypointDlg& d = press_way_point(w);
  const auto fov_at = [](int line) {
    float fov = 0;
    EXPECT_EQ(link::tio_get_point_v(line), 0);
    EXPECT_EQ(link::tio_get_notval(1, &fov), 0);
    return fov;
  };
  click(d.main_button());
  ASSERT_EQ(waypoints(), 2);
  EXPECT_EQ(fov_at(0), 42.5f);
  ASSERT_EQ(d.main_button().text(), "SET END");
  link::engine_readings().cart[1] = 30.0f;
  runcontrol::set_job_f(runcontrol::jobf::kCurrentFrame, waypoint_times().back());
  click(d.main_button());
  EXPECT_EQ(fov_at(1), 30.0f);
  EXPECT_EQ(fov_at(0), 42.5f);
}

}  // namespace
}  // namespace tavix::iconic
