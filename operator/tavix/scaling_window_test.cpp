// The Scaling Setup page with the program's own windows on the built-in
// core: it shows one row per soft axis the model can use, reads the
// engine's sets when it opens, and "Line up" unlocks the scale and locks the
// second point of both spaces.

#include <vector>

#include "operator/link/engine_api.h"
#include "operator/moveengine/move_state.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/setup/scaling/scaling_actions.h"
#include "operator/setup/scaling/scaling_page.h"
#include "operator/tavix/setup_window_test_support.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/numeric_edit.h"

namespace tavix {
namespace {

// Gives each test default engine scaling and freshly reset page and kinematics state. The same
// state is reset again afterwards because it is shared by the process and would otherwise reach
// the next test.
class ScalingWindow : public tavix::testing::SetupWindowTest {
 protected:
  // The page reads the engine's scaling sets (the reference mode among
  // them): each test starts from the engine's own defaults.
  void SetUp() override {
    // The engine defaults go in before the base class sets up, while the page's own state is reset
    // after it.
    engine::move_state().scaling = engine::MoveScaling{};
    SetupWindowTest::SetUp();
    setup::reset_scaling_state();
    setup::reset_kinematics();
  }
  void close_windows() override { setup::close_scaling_setup(); }
  void TearDown() override {
    // The base class finishes first, so the state is not reset under a page the base is still
    // handling.
    SetupWindowTest::TearDown();
    setup::reset_scaling_state();
    setup::reset_kinematics();
    engine::move_state().scaling = engine::MoveScaling{};
  }
};

// The row count is the smaller of the soft axes and the axes the model needs: 6 against 9 gives 6.
// Columns 0 to 5 therefore have a field and column 6 has none.
TEST_F(ScalingWindow, SixSoftAxesUnderANineAxisModelGiveSixRows) {
  storage::main_settings().SoftAxes = 6;
  setup::kinematics_state().kine_axes_needed = 9;
  // The set is selected first because the vector call names only an index and a value; 12.5 then
  // has to turn up at index 4 of set 2.
  ASSERT_EQ(link::tio_select_scaling_set(2), 0);
  ASSERT_EQ(link::tio_set_scaling_vector(4, 12.5f), 0);
  setup::show_scaling_setup();
  ASSERT_NE(setup::scaling_window(), nullptr);
  EXPECT_EQ(setup::scaling_window()->text(), "Scaling Setup");
  EXPECT_EQ(setup::scaling_axis_rows(), 6);
  EXPECT_NE(setup::scaling_field(0, 5), nullptr);
  EXPECT_EQ(setup::scaling_field(0, 6), nullptr);
  EXPECT_EQ(setup::scaling_state().sets[2][4], 12.5f) << "the engine's set is read on opening";
}

// Checks the locks before and after choosing entry 2 of the reference list. The adjust set's
// column 7 goes from locked to open, fields of sets 1 and 3 become locked, and set 2 stays open.
TEST_F(ScalingWindow, LineUpUnlocksTheScaleAndLocksTheSecondPoints) {
  setup::kinematics_state().kine_axes_needed = 6;
  setup::show_scaling_setup();
  ASSERT_NE(setup::scaling_window(), nullptr);
  EXPECT_TRUE(setup::scaling_field(setup::kAdjustSet, 7)->is_read_only()) << "2 Point: the engine derives the scale";
  EXPECT_FALSE(setup::scaling_field(1, 0)->is_read_only());
  widgets::CMultiSelect* list = nullptr;
  for (ui::Window* c : setup::scaling_window()->children()) {
    // The null test keeps the first list among the window's children, which is the reference mode;
    // later ones are passed over.
    if (auto* l = dynamic_cast<widgets::CMultiSelect*>(c); l != nullptr && list == nullptr) list = l;
  }
  ASSERT_NE(list, nullptr);
  list->SelectAndApply(2);
  EXPECT_EQ(setup::scaling_state().refs_mode, 2);
  EXPECT_FALSE(setup::scaling_field(setup::kAdjustSet, 7)->is_read_only());
  EXPECT_FALSE(setup::scaling_field(setup::kAdjustSet, 3)->is_read_only());
  EXPECT_TRUE(setup::scaling_field(1, 0)->is_read_only());
  EXPECT_TRUE(setup::scaling_field(3, 2)->is_read_only());
  EXPECT_FALSE(setup::scaling_field(2, 0)->is_read_only());
}


// Sends a reference mode, a scale target and a distance to the engine, closes the page and opens
// it again to see whether they come back.
TEST_F(ScalingWindow, AppliedModesAndTargetDistancesReopenAsSet) {
  setup::kinematics_state().kine_axes_needed = 6;
  setup::show_scaling_setup();
  ASSERT_NE(setup::scaling_window(), nullptr);
  std::vector<widgets::CMultiSelect*> lists;
  for (ui::Window* c : setup::scaling_window()->children()) {
    if (auto* l = dynamic_cast<widgets::CMultiSelect*>(c); l != nullptr) lists.push_back(l);
  }
  ASSERT_EQ(lists.size(), 2u);
  lists[0]->SelectAndApply(1);  // "1 Point"
  lists[1]->SelectAndApply(2);  // " Origin "
  const int target = setup::scaling_target_column();
  widgets::CNumericEdit* distance = setup::scaling_field(1, target);
  ASSERT_NE(distance, nullptr);
  distance->SetValue(7.25f);
  setup::download_scaling_vectors();
  setup::close_scaling_setup();
  // The closed window is gone only after the pending events have run, which the next check relies
  // on.
  ui::process_events();
  ASSERT_EQ(setup::scaling_window(), nullptr);
  // Wiping the page's copy means that the values checked below have to come from the engine.
  setup::reset_scaling_state();

  setup::show_scaling_setup();
  ASSERT_NE(setup::scaling_window(), nullptr);
  EXPECT_EQ(setup::scaling_state().refs_mode, 1);
  EXPECT_EQ(setup::scaling_state().scale_to, 2) << "Origin reopens as Origin";
  EXPECT_NEAR(setup::scaling_state().sets[1][static_cast<std::size_t>(target)], 7.25f, 1e-4f);
}

}  // namespace
}  // namespace tavix
