// The kinematic model on the link to the built-in controller core: a Heldane
// rig read from KINE.DBF at start-up reaches the controller, whose Cartesian
// pose follows a "Camera Height At 0" typed on the Kinematics Setup page and
// applied; Save keeps it for the next start; refusals write and send nothing.
// The start-up's kinematics download also gives the controller the rig's nine
// Cartesian axis records.

#include <array>
#include <cmath>

#include "operator/setup/kinematics/kinematics.h"
#include "operator/setup/kinematics/kinematics_page.h"
#include "operator/storage/dbf_files.h"
#include "operator/tavix/setup_window_test_support.h"
#include "operator/link/ctl_compound.h"
#include "operator/widgets/choice_list.h"
#include "operator/link/engine_setup.h"
#include "operator/link/engine_status.h"
#include "root/core/state/run_vars_core.h"

namespace tavix {
namespace {

// Track, rotate, lift, extend, pan, tilt on axes 0..5; a rig whose lift axis
// is the arm's angle.
Rigdata heldane() {
  Rigdata r{};
  for (std::size_t i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 159, 160, 161, 260, 279}) r.set_i32(i, -1);
  for (std::size_t i = 140; i <= 147; ++i) r.set_i32(i, -1);
  for (std::size_t i = 174; i <= 221; ++i) r.set_i32(i, -1);
  r.set_i32(rig::kModel, 1);
  r.set_i32(rig::kAxisTrack, 0);
  r.set_i32(rig::kAxisRotate, 1);
  r.set_i32(rig::kAxisLift, 2);
  r.set_i32(rig::kAxisExtend, 3);
  r.set_i32(rig::kAxisPan, 4);
  r.set_i32(rig::kAxisTilt, 5);
  r.set_i32(rig::kLiftType, 3);
  r.set_f32(rig::kJibLength, 2.5f);  // "Arm Length At Zero"
  r.set_f32(rig::kLiftPivotOffset, 0.4f);
  r.set_f32(rig::kCameraHeightAt0, 1.1f);
  return r;
}

class KinematicsWindow : public tavix::testing::SetupWindowTest {
 protected:
  void SetUp() override {
    SetupWindowTest::SetUp();
    setup::reset_kinematics();
    storage::main_settings().KineModel = "tosk";
    storage::main_settings().TargetTracking = true;
    storage::main_settings().EasySelect = 1;
    ASSERT_EQ(storage::write_kine_dbf(dir_.path(), heldane()), 1);
    setup::select_kinematics_model();
    setup::read_kinematics();
    setup::init_kinematics_carts();
  }
  void close_windows() override { setup::close_kinematics_setup(); }
  void TearDown() override {
    SetupWindowTest::TearDown();
    setup::reset_kinematics();
  }
  static std::array<float, 24> pose() {
    EXPECT_EQ(link::ctl_init_xyz(0), 0);
    std::array<float, 24> carts{};
    std::array<float, 32> notional{};
    EXPECT_EQ(link::ctl_get_cart_values(carts.data(), notional.data()), 0);
    return carts;
  }
  void press(int command) { SetupWindowTest::press(setup::kinematics_setup_window(), command); }
};

TEST_F(KinematicsWindow, ATypedCameraHeightAppliedMovesThePoseAndSaveKeepsIt) {
  EXPECT_EQ(setup::kinematic_model_class(), 1);
  EXPECT_EQ(setup::rig_active().f32(rig::kCameraHeightAt0), 1.1f);
  const std::array<float, 24> before = pose();
  // The arm's end: the pivot offset and the arm ahead of the track.
  EXPECT_NEAR(before[0], 0.4f + 2.5f, 1e-3f);

  setup::show_kinematics_setup();
  widgets::CDialogWindow* d = setup::kinematics_setup_window();
  ASSERT_NE(d, nullptr) << error_text();
  EXPECT_EQ(d->text(), "Kinematics Setup");
  ASSERT_NO_FATAL_FAILURE(type_into(setup::kinematics_setup_control("Camera Height At 0"), "1.6"));
  EXPECT_EQ(setup::rig_setup().f32(rig::kCameraHeightAt0), 1.6f);
  // Typed but not applied: nothing is in force yet.
  EXPECT_EQ(setup::rig_active().f32(rig::kCameraHeightAt0), 1.1f);
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdApply));
  EXPECT_EQ(setup::rig_active().f32(rig::kCameraHeightAt0), 1.6f);
  const std::array<float, 24> after = pose();
  EXPECT_NEAR(after[2] - before[2], 0.5f, 1e-4f);
  EXPECT_NEAR(after[0], before[0], 1e-5f);
  EXPECT_NEAR(after[1], before[1], 1e-5f);

  // Not privileged: nothing written.
  const std::string stored = tavix::testing::read_file(dir_.file("KINE.DBF"));
  setup::setup_page_state().privileged_user = 0;
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdSave));
  EXPECT_EQ(error_text(), " Only Privileged Users can Save Kinematics data ");
  EXPECT_EQ(tavix::testing::read_file(dir_.file("KINE.DBF")), stored);
  setup::setup_page_state().privileged_user = 1;
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdSave));

  // The next start reads what was saved.
  setup::close_kinematics_setup();
  setup::reset_kinematics();
  setup::select_kinematics_model();
  setup::read_kinematics();
  EXPECT_EQ(setup::rig_active().f32(rig::kCameraHeightAt0), 1.6f);
}

TEST_F(KinematicsWindow, TheStartUpDownloadSendsTheNineCartesianAxesNumbered) {
  // The records as carts.dbf left them in the table: numbers that were never
  // set, a jog speed per axis (degrees for the angle axes 6..8).
  for (int n = 0; n < 12; ++n) {
    Cartdata c{};
    c.number = 99;
    c.hhb_velocity = static_cast<float>(n + 1);
    c.max_limit = 45.0f;
    ASSERT_TRUE(link::store_cart_record(n, c));
  }
  setup::init_kinematics_carts();
  EXPECT_EQ(link::ctl_last_status(), 0);
  const auto& carts = root::core_state().rec.cart;
  for (int n = 0; n < 9; ++n) {
    const Cartdata& c = carts[static_cast<std::size_t>(n)];
    EXPECT_EQ(c.number, n);
    const float scale = n >= 6 ? static_cast<float>(3.14159265358979 / 180.0) : 1.0f;
    EXPECT_FLOAT_EQ(c.hhb_velocity, static_cast<float>(n + 1) * scale) << n;
    EXPECT_FLOAT_EQ(c.max_limit, 45.0f * scale) << n;
  }
  // The others are not the kinematics' to send.
  for (int n = 9; n < 12; ++n) EXPECT_EQ(carts[static_cast<std::size_t>(n)].hhb_velocity, 0.0f) << n;
}

TEST_F(KinematicsWindow, ApplyWhileArmedSendsNothing) {
  setup::show_kinematics_setup();
  ASSERT_NO_FATAL_FAILURE(type_into(setup::kinematics_setup_control("Camera Height At 0"), "2"));
  widgets::widget_state().run_active = 3;
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdApply));
  EXPECT_EQ(error_text(), "Illegal Tavix state 3 for downloading\n Kinematics ");
  EXPECT_EQ(setup::rig_active().f32(rig::kCameraHeightAt0), 1.1f);
}

TEST_F(KinematicsWindow, AxisNumbersAreChosenByNameAndTheRowsFollowTheModel) {
  setup::show_kinematics_setup();
  auto* pan = dynamic_cast<widgets::CMultiSelect*>(setup::kinematics_setup_control("Axis Number - Pan"));
  ASSERT_NE(pan, nullptr);
  // "No Axis" first: axis 4 is entry 5.
  EXPECT_EQ(pan->current_index(), 5);
  pan->SelectAndApply(0);
  EXPECT_EQ(setup::rig_setup().i32(rig::kAxisPan), -1);
  auto* lift = dynamic_cast<widgets::CMultiSelect*>(setup::kinematics_setup_control("Column Lift Flag"));
  ASSERT_NE(lift, nullptr);
  EXPECT_EQ(lift->current_index(), 3);
  // The title row reads the parameter count.
  EXPECT_NE(setup::kinematics_setup_control("Heldane"), nullptr);
  EXPECT_EQ(setup::kinematics_state().kine_param_count, 42);
  // Reopening drops what was never applied.
  setup::show_kinematics_setup();
  EXPECT_EQ(setup::rig_setup().i32(rig::kAxisPan), 4);
}

}  // namespace
}  // namespace tavix
