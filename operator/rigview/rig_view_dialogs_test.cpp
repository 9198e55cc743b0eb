/*
 * Drives the two settings dialogs through real child windows and simulated clicks, then checks the
 * settings, cameras and scene cubes they act on. The fixture puts the shared state back to
 * defaults for each test and replaces the part-set build with a counter. Its helpers find controls
 * by type or by text, and several tests index the found controls, so they depend on the order in
 * which the dialogs create them.
 */
#include "operator/rigview/rig_view_dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operator/rigview/rig_scene.h"
#include "operator/rigview/rig_view_model.h"
#include "operator/rigview/rig_view_panel.h"
#include "operator/rigview/rig_view_services.h"
#include "operator/rigview/rig_view_settings.h"
#include "operator/rigview/scene_cubes.h"
#include "operator/rigview/view_cameras.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/widget_test_support.h"
#include "testing/ui/input_glue.h"

namespace tavix::rigview {
namespace {

class RigViewDialogs : public widgets::WidgetTest {
 protected:
  // The settings, cubes and view selection are global and would carry over from one test to the
  // next, so they are reset here after the base class has set up.
  void SetUp() override {
    widgets::WidgetTest::SetUp();
    setup::reset_kinematics();
    storage::draw_rig_settings() = storage::DrawRigSettings{};
    storage::cg_objects_settings() = storage::CgObjectsSettings{};
    reset_rig_view_settings_state();
    reset_rig_view_seams();
    for (SceneCube& c : scene_cubes()) c = SceneCube{};
    rig_view_panel_state().view_type = kViewPerspective;
    current_camera() = kViewPerspective;
    // The part sets are another room's: counted, not built.
    rig_view_seams().build_part_sets = [this] { ++rebuilds; };
    // Connects the ground-glass code to the open dialog; the tests that expect the mark fields to
    // lock or unlock rely on this.
    rig_view_seams().ground_glass_fields = [](int format) { refresh_ground_glass_fields(format); };
  }
  void TearDown() override {
    for (widgets::CDialogWindow* d : {draw_rig_settings_dialog(), scene_objects_dialog()}) {
      if (d != nullptr) d->destroy();
    }
    // Lets the destruction of the dialogs run its course before the state they use is reset.
    ui::process_events();
    // The rebuild seam captures this fixture, so it must be gone before the fixture is.
    reset_rig_view_seams();
    setup::reset_kinematics();
    rig_view_panel_state().view_type = kViewPerspective;
    current_camera() = kViewPerspective;
    widgets::WidgetTest::TearDown();
  }
  template <class T>
  static std::vector<T*> all(widgets::CDialogWindow& d) {
    // Looks at direct children only and keeps their order, which is what gives an index such as
    // fields[3] its meaning.
    std::vector<T*> out;
    for (ui::Window* w : d.children()) {
      if (auto* t = dynamic_cast<T*>(w)) out.push_back(t);
    }
    return out;
  }
  // Returns the first child whose text matches exactly, or null. Trailing spaces count, as in
  // "Head Orientation ".
  static ui::Window* with_text(widgets::CDialogWindow& d, const std::string& text) {
    for (ui::Window* w : d.children()) {
      if (w->text() == text) return w;
    }
    return nullptr;
  }
  static void click(ui::Window* w) {
    // A failed assertion leaves only this helper; the calling test carries on.
    ASSERT_NE(w, nullptr);
    ::tavix::testing::mouse_click(*w, ui::MouseButton::Left, ::tavix::testing::centre_of(*w));
    ui::process_events();
  }
  int rebuilds = 0;
};

TEST_F(RigViewDialogs, HeadRowsOnlyForTheirRigs) {
  struct Case {
    int rig_type, kmodel;
    bool head, swan;
  };
  // The first two cases qualify by rig type alone, the next four by sub-model alone, and the last
  // two by neither.
  for (const Case& c : {Case{3, 1, true, false}, Case{4, 2, true, false}, Case{1, 0, true, true},
                        Case{1, 4, true, false}, Case{1, 6, true, true}, Case{1, 7, true, true},
                        Case{1, 1, false, false}, Case{2, 5, false, false}}) {
    SCOPED_TRACE(::testing::Message() << "rig type " << c.rig_type << " kmodel " << c.kmodel);
    EXPECT_EQ(shows_head_orientation(c.rig_type, c.kmodel), c.head);
    EXPECT_EQ(shows_swan_orientation(c.kmodel), c.swan);
    // Set before opening, because the dialog picks its rows while it is being built.
    setup::rig_active().set_i32(rig::kModel, c.rig_type);
    setup::rig_active().set_i32(rig::kSubType, c.kmodel);
    show_draw_rig_settings();
    ASSERT_NE(draw_rig_settings_dialog(), nullptr);
    widgets::CDialogWindow& d = *draw_rig_settings_dialog();
    EXPECT_EQ(with_text(d, "Head Orientation ") != nullptr, c.head);
    EXPECT_EQ(with_text(d, "Swan Orientation ") != nullptr, c.swan);
    // Without this the next pass would only focus the old dialog and see the previous rig's rows.
    d.destroy();
    ui::process_events();
    EXPECT_EQ(draw_rig_settings_dialog(), nullptr);
  }
}

TEST_F(RigViewDialogs, DrawRigApplyKeepsTheCameraViewsFieldOfViewAndFreesTheMarks) {
  storage::DrawRigSettings& s = storage::draw_rig_settings();
  // A format other than 0, so the marks start locked and Apply has something to free.
  s.ground_glass = 3;
  s.vertical_fov = 40;
  s.head_selection = 4;
  (void)apply_ground_glass_format(3, -1);
  // Differs from the 40 in the settings, so the checks can tell which cameras Apply wrote to.
  for (ViewCamera& c : view_cameras()) c.fov = 33;
  show_draw_rig_settings();
  widgets::CDialogWindow* d = draw_rig_settings_dialog();
  ASSERT_NE(d, nullptr);
  // Opening it again only focuses the one dialog.
  show_draw_rig_settings();
  EXPECT_EQ(draw_rig_settings_dialog(), d);
  std::vector<widgets::CNumericEdit*> fields = all<widgets::CNumericEdit>(*d);
  // Near, far, fov, then the six marks: read-only for a chosen format.
  ASSERT_GE(fields.size(), 9u);
  for (int i = 3; i < 9; ++i) EXPECT_TRUE(fields[static_cast<std::size_t>(i)]->is_read_only()) << i;
  click(with_text(*d, "Apply"));
  // The perspective view is selected, so Apply does not reselect the Camera view and its 33 stays.
  EXPECT_EQ(view_cameras()[kViewCamera].fov, 33);
  for (const int t : {kViewPerspective, kViewTop, kViewFront, kViewSide}) {
    EXPECT_EQ(view_cameras()[static_cast<std::size_t>(t)].fov, 40) << t;
  }
  // Apply switches to format 0, whose marks can be edited. The same controls are checked, since
  // the dialog is not rebuilt.
  for (int i = 3; i < 9; ++i) EXPECT_FALSE(fields[static_cast<std::size_t>(i)]->is_read_only()) << i;
  // The rebuild derived the head style from the choice again.
  EXPECT_EQ(head_style(), 4);
}

TEST_F(RigViewDialogs, GroundGlassRefusedDuringARunOtherListsNot) {
  show_draw_rig_settings();
  widgets::CDialogWindow* d = draw_rig_settings_dialog();
  ASSERT_NE(d, nullptr);
  std::vector<widgets::CMultiSelect*> lists = all<widgets::CMultiSelect>(*d);
  ASSERT_GE(lists.size(), 3u);  // ground glass, head, camera type
  // With a run active the ground-glass list ignores the choice and the setting keeps its default
  // of 0, while the head list accepts 2.
  widgets::widget_state().run_active = 1;
  lists[0]->SelectAndApply(5);
  EXPECT_EQ(storage::draw_rig_settings().ground_glass, 0);
  lists[1]->SelectAndApply(2);
  EXPECT_EQ(storage::draw_rig_settings().head_selection, 2);
  widgets::widget_state().run_active = 0;
  // At rest the format's marks come in and the mark fields lock.
  lists[0]->SelectAndApply(5);
  EXPECT_EQ(storage::draw_rig_settings().ground_glass, 5);
  EXPECT_EQ(rig_view_settings().ground_glass_marks, ground_glass_formats()[5].marks);
  // Index 3 is the first mark, after the near, far and field-of-view fields.
  EXPECT_TRUE(all<widgets::CNumericEdit>(*d)[3]->is_read_only());
}

TEST_F(RigViewDialogs, ObjectsShowACubeOnlyOnApply) {
  show_scene_objects_settings();
  widgets::CDialogWindow* d = scene_objects_dialog();
  ASSERT_NE(d, nullptr);
  std::vector<widgets::CCheckBox*> checks = all<widgets::CCheckBox>(*d);
  ASSERT_EQ(checks.size(), 3u);
  click(checks[1]);  // "Green Cube?"
  // The tick reaches the settings at once, yet the cube in the scene stays hidden until Apply.
  EXPECT_EQ(storage::cg_objects_settings().cubes[1].show, 1);
  storage::cg_objects_settings().cubes[1].width = 120;
  EXPECT_FALSE(scene_cubes()[1].visible());
  click(with_text(*d, "Apply"));
  EXPECT_TRUE(scene_cubes()[1].visible());
  // The stored width comes out as the X size of the scene cube.
  EXPECT_EQ(scene_cubes()[1].size().GetX(), 120);
  EXPECT_FALSE(scene_cubes()[0].visible());
  // "Import Scene" goes to the scene import.
  int imports = 0;
  import_scene_action() = [&imports] { ++imports; };
  click(with_text(*d, "Import Scene"));
  EXPECT_EQ(imports, 1);
  // The action outlives this test and refers to the local counter, so it has to be cleared here.
  import_scene_action() = nullptr;
  // Twenty-one fields: seven rows of three cubes.
  EXPECT_EQ(all<widgets::CNumericEdit>(*d).size(), 21u);
}

}  // namespace
}  // namespace tavix::rigview
