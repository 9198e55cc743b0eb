// The multi-head rig on the link to the built-in controller core, with the
// program's own windows: the data file read at start-up reaches the
// controller's rig record; on "Vesquin Setup" readings stored with real
// clicks for heads 1 and 2 and applied place head 2 where the test put it,
// and "Look At" plans head 1's axes onto head 2; a master head set from
// outside is picked up by the page's timer.

#include <array>
#include <cmath>

#include "operator/link/ctl_wrappers.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/setup/kinematics/mvirudava_data.h"
#include "operator/setup/kinematics/mvirudava_geometry.h"
#include "operator/setup/kinematics/mvirudava_heads.h"
#include "operator/setup/kinematics/mvirudava_page.h"
#include "operator/storage/dbf_files.h"
#include "operator/tavix/setup_window_test_support.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/push_button.h"
#include "root/core/state/run_vars_core.h"

namespace tavix {
namespace {

constexpr double kPi = 3.141592653589793;
double deg(double rad) { return rad * 180.0 / kPi; }

// Heads 1 and 2 on axes (0, 1) and (2, 3); no other head has axes.
Rigdata two_heads() {
  Rigdata r{};
  for (std::size_t i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 159, 160, 161, 260, 279}) r.set_i32(i, -1);
  for (std::size_t i = 140; i <= 147; ++i) r.set_i32(i, -1);
  for (std::size_t i = 174; i <= 221; ++i) r.set_i32(i, -1);
  r.set_i32(rig::kModel, 9);
  r.set_i32(rig::kMultiHeadFirst + 0, 0);
  r.set_i32(rig::kMultiHeadFirst + 8, 1);
  r.set_i32(rig::kMultiHeadFirst + 1, 2);
  r.set_i32(rig::kMultiHeadFirst + 9, 3);
  return r;
}

// Head 1 over (0, 0) at 3 m reading pan 30 at A; head 2 over (10, -3) at
// 2 m, its pan zero 50 degrees round; A (5, 0), B (5, 4).
struct Reading {
  float pan, tilt;
};
Reading reading(double x, double y, double h, double zero, double px, double py) {
  const double dx = px - x, dy = py - y;
  return {static_cast<float>(deg(std::atan2(dy, dx)) - zero), static_cast<float>(-deg(std::atan(h / std::hypot(dx, dy))))};
}
const std::array<std::array<Reading, 2>, 2> kReadings{{
    {reading(0, 0, 3, -30, 5, 0), reading(0, 0, 3, -30, 5, 4)},
    {reading(10, -3, 2, 50, 5, 0), reading(10, -3, 2, 50, 5, 4)},
}};

class MultiHeadWindow : public tavix::testing::SetupWindowTest {
 protected:
  void SetUp() override {
    SetupWindowTest::SetUp();
    setup::reset_kinematics();
    setup::reset_mvirudava_state();
    storage::main_settings().KineModel = "MVIRUDAVA";
    storage::main_settings().TargetTracking = true;
    ASSERT_EQ(storage::write_kine_dbf(dir_.path(), two_heads()), 1);
    setup::select_kinematics_model();
    setup::read_kinematics();
    setup::init_kinematics_carts();
    ASSERT_EQ(setup::kinematic_model_class(), 9);
    runcontrol::reset_run_calls();
    runcontrol::RunCalls& c = runcontrol::run_calls();
    c.set_goto_target = [](int axis, float v) { return static_cast<int>(link::ctl_set_goto_target(axis, v)); };
    c.ctl_goto_positions = [](int mode) { return static_cast<int>(link::ctl_goto_positions(mode)); };
    c.show_run_views = [] {};
    c.start_status_timer = [] {};
    c.stop_live_control = [] {};
  }
  void close_windows() override { setup::close_mvirudava_setup(); }
  void TearDown() override {
    SetupWindowTest::TearDown();
    runcontrol::reset_run_calls();
    runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
    setup::reset_mvirudava_state();
    setup::reset_track_curves();
    setup::reset_kinematics();
  }
  // The controller's copy of head h's position.
  static std::array<float, 3> controller_head(int h) {
    const Rigdata& r = root::core_state().rec.rig;
    const std::size_t w = setup::mhrig::kHeadPosition + 3 * static_cast<std::size_t>(h);
    return {r.f32(w), r.f32(w + 1), r.f32(w + 2)};
  }
  // The axis counter set to a value, as a head pointed there would read.
  static void point_axis(int axis, float value) { ASSERT_EQ(link::ctl_set_axis_position(axis, value), 0); }
  // The page's button of that text, the n-th of them.
  static widgets::CPushButton* button(const std::string& text, int n) {
    std::vector<widgets::CPushButton*> found;
    collect(setup::mvirudava_window(), text, found);
    return n < static_cast<int>(found.size()) ? found[static_cast<std::size_t>(n)] : nullptr;
  }
  static void collect(ui::Window* w, const std::string& text, std::vector<widgets::CPushButton*>& out) {
    if (w == nullptr) return;
    for (ui::Window* c : w->children()) {
      if (auto* b = dynamic_cast<widgets::CPushButton*>(c); b != nullptr && b->text() == text) out.push_back(b);
      collect(c, text, out);
    }
  }
  static widgets::CMultiSelect* list_labelled(ui::Window* w, const std::string& label) {
    if (w == nullptr) return nullptr;
    const auto kids = w->children();
    for (std::size_t i = 0; i < kids.size(); ++i) {
      if (kids[i]->text() == label) {
        for (std::size_t j = i + 1; j < kids.size(); ++j) {
          if (auto* l = dynamic_cast<widgets::CMultiSelect*>(kids[j])) return l;
        }
      }
      if (auto* l = list_labelled(kids[i], label)) return l;
    }
    return nullptr;
  }
};

TEST_F(MultiHeadWindow, StartUpReadsTheDataFileAndTheControllerGetsTheHeads) {
  setup::MvirudavaData& d = setup::mvirudava_data();
  setup::init_mvirudava_defaults();
  d.length_ab = 4.0f;
  for (std::size_t h = 0; h < 2; ++h) {
    d.pan_reading[h] = {kReadings[h][0].pan, kReadings[h][1].pan, blank_float()};
    d.tilt_reading[h] = {kReadings[h][0].tilt, kReadings[h][1].tilt, blank_float()};
  }
  d.head_needs_calc.fill(1);
  const auto path = dir_.file("heads.dat");
  ASSERT_TRUE(setup::write_mvirudava_file(path));
  setup::reset_mvirudava_state();
  storage::main_settings().VesquinFile = path.string();
  setup::load_multi_head_data();
  const std::array<float, 3> h2 = controller_head(1);
  EXPECT_NEAR(h2[0], 10.0f, 1e-3f);
  EXPECT_NEAR(h2[1], -3.0f, 1e-3f);
  EXPECT_NEAR(h2[2], 2.0f, 1e-3f);
  EXPECT_TRUE(is_blank_value(controller_head(2)[0])) << "head 3 has no axes";
}

TEST_F(MultiHeadWindow, ReadingsStoredOnThePageAndAppliedPlaceHead2AndLookAtAimsHead1) {
  setup::init_mvirudava_defaults();
  setup::derive_head_axes();
  setup::show_mvirudava_setup();
  widgets::CDialogWindow* page = setup::mvirudava_window();
  ASSERT_NE(page, nullptr) << error_text();
  EXPECT_EQ(page->text(), "Vesquin Setup");

  // Head 1: the triangle's side, then its readings at A and B.
  ui::Window* length = nullptr;
  for (ui::Window* w = button("Store", 0); w != nullptr && length == nullptr; w = w->parent()) {
    for (ui::Window* c : w->children()) {
      if (auto* e = dynamic_cast<widgets::CNumericEdit*>(c); e != nullptr && c->rect().top > button("All Goto", 0)->rect().bottom) {
        length = e;
        break;
      }
    }
  }
  ASSERT_NE(length, nullptr);
  ASSERT_NO_FATAL_FAILURE(type_into(length, "4"));
  EXPECT_EQ(setup::mvirudava_data().length_ab, 4.0f);
  for (int head = 0; head < 2; ++head) {
    if (head == 1) {
      widgets::CMultiSelect* select = list_labelled(page, "Select:  ");
      ASSERT_NE(select, nullptr);
      select->SelectAndApply(1);
      ASSERT_EQ(setup::mvirudava_data().current_head, 1) << error_text();
    }
    for (int p = 0; p < 2; ++p) {
      const Reading& r = kReadings[static_cast<std::size_t>(head)][static_cast<std::size_t>(p)];
      ASSERT_NO_FATAL_FAILURE(point_axis(2 * head, r.pan));
      ASSERT_NO_FATAL_FAILURE(point_axis(2 * head + 1, r.tilt));
      ASSERT_NO_FATAL_FAILURE(click(button("Store", p)));
      EXPECT_NEAR(setup::mvirudava_state().working.pan[static_cast<std::size_t>(p)], r.pan, 1e-3f);
    }
  }
  // The kinematics download's axis-type reminder may stand; nothing more comes.
  const std::string before = error_text();
  ASSERT_NO_FATAL_FAILURE(press(page, widgets::kCmdApply));
  EXPECT_EQ(error_text(), before);
  const std::array<float, 3> h2 = controller_head(1);
  EXPECT_NEAR(h2[0], 10.0f, 2e-3f);
  EXPECT_NEAR(h2[1], -3.0f, 2e-3f);
  EXPECT_NEAR(h2[2], 2.0f, 2e-3f);

  // Head 1 looks at head 2: its pan and tilt planned onto the line between them.
  widgets::CMultiSelect* select = list_labelled(page, "Select:  ");
  select->SelectAndApply(0);
  ASSERT_EQ(setup::mvirudava_data().current_head, 0);
  list_labelled(page, "Look At:  ")->SelectAndApply(1);
  EXPECT_EQ(error_text(), before);
  EXPECT_EQ(runcontrol::job_i(runcontrol::jobf::kStatus), 1) << "the go-to is armed for the run monitor";
  std::array<std::array<float, 4>, tavix::testing::kAxes> records{};
  ASSERT_EQ(link::ctl_get_goto_records(records.data(), tavix::testing::kAxes), 0);
  EXPECT_NEAR(records[0][2], deg(std::atan2(-3.0, 10.0)) + 30.0, 1e-2);
  EXPECT_NEAR(records[1][2], deg(std::atan2(-1.0, std::hypot(10.0, 3.0))), 1e-2);
}

TEST_F(MultiHeadWindow, AMasterHeadSetFromOutsideIsSelectedByThePageTimer) {
  setup::init_mvirudava_defaults();
  setup::show_mvirudava_setup();
  ASSERT_NE(setup::mvirudava_window(), nullptr);
  ASSERT_EQ(setup::multihead::set_master_head(1), 0);
  EXPECT_EQ(root::core_state().rec.rig.i32(rig::kMasterHead), 1) << "the controller has the new master";
  setup::sync_head_selection();  // timer 38's 250 ms tick
  EXPECT_EQ(setup::mvirudava_data().current_head, 1);
  // A head with no axes is refused: the list keeps its choice.
  setup::rig_active().set_i32(rig::kMasterHead, 5);
  setup::sync_head_selection();
  EXPECT_EQ(setup::mvirudava_data().current_head, 1);
  EXPECT_NE(error_text().find("The head you selected is not valid"), std::string::npos);
}

}  // namespace
}  // namespace tavix
