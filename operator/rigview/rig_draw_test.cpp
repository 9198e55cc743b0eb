/*
 * Checks the rig drawing through its recorded draw calls, and once through real pixels. The
 * variant rule, path step and held trigonometry are called directly. The RigDraw tests share one
 * pattern: the fixture fills the global view model with harmless values, a test changes a few, a
 * draw function runs into a RecordingSink, and the recorded list ids, matrices and faces are
 * compared with worked numbers. Since the model is global state that the draw functions read as
 * they run, it has to be set before each draw. The last test builds its own state and renders the
 * scene offscreen.
 */
#include "operator/rigview/rig_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/blank.h"
#include "common/log.h"
#include "operator/rigview/draw_primitives.h"
#include "operator/rigview/draw_sink_test_support.h"
#include "operator/rigview/rig_scene.h"
#include "operator/rigview/rig_view_model.h"
#include "operator/rigview/rig_view_settings.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/setup/kinematics/mvirudava_data.h"
#include "operator/rigview/draw_rig_window.h"
#include "operator/rigview/rig_part_sets.h"
#include "operator/rigview/rig_view_panel.h"
#include "operator/rigview/rig_view_services.h"
#include "operator/rigview/view_cameras.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "testing/gl_offscreen.h"

namespace tavix::rigview {
namespace {

using testing::RecordingSink;

TEST(RigVariant, RedOverBlueOverGreenStrict) {
  struct Case {
    RoleState r;
    unsigned rule;
    int want;
    const char* what;
  };
  // The blank rows expect the blank to act as a number above 1e6: as a maximum it is never
  // exceeded here, but as a minimum it makes -1e6 count as below it unless kRuleBlankAware skips
  // the test.
  const float blank = blank_float();
  const Case cases[] = {
      {{5, 0, 0, 0, 10, 1, 1}, kRuleFull, kVariantNormal, "inside"},
      {{10, 1, 1, 0, 10, 1, 1}, kRuleFull, kVariantNormal, "at the maximum, rates at their thresholds"},
      {{0, -1, -1, 0, 10, 1, 1}, kRuleFull, kVariantNormal, "at the minimum"},
      {{11, 5, 5, 0, 10, 1, 1}, kRuleFull, kVariantRed, "beyond and fast: red wins"},
      {{-1, 0, 0, 0, 10, 1, 1}, kRuleFull, kVariantRed, "below"},
      {{5, -2, 5, 0, 10, 1, 1}, kRuleFull, kVariantBlue, "fast backwards and accelerating: blue wins"},
      {{5, 0, -2, 0, 10, 1, 1}, kRuleFull, kVariantGreen, "accelerating"},
      {{11, 5, 0, 0, 10, 1, 1}, kRuleNoRed, kVariantBlue, "no red list"},
      {{11, 5, 5, 0, 10, 1, 1}, kRuleLimitsOnly, kVariantRed, "limits only, beyond"},
      {{5, 5, 5, 0, 10, 1, 1}, kRuleLimitsOnly, kVariantNormal, "limits only, fast"},
      {{-1, 0, 0, 0, 10, 1, 1}, kRuleRedLow, kVariantRed, "red-low below"},
      {{11, 5, 5, 0, 10, 1, 1}, kRuleRedLow, kVariantNormal, "red-low above and fast"},
      {{1e6f, 0, 0, 0, blank, 1, 1}, kRuleBlankAware, kVariantNormal, "blank maximum not tested"},
      {{1e6f, 0, 0, 0, blank, 1, 1}, kRuleFull, kVariantNormal, "blank maximum is huge anyway"},
      {{-1e6f, 0, 0, blank, 10, 1, 1}, kRuleBlankAware, kVariantNormal, "blank minimum not tested"},
      {{-1e6f, 0, 0, blank, 10, 1, 1}, kRuleFull, kVariantRed, "blank minimum tested without the rule"},
  };
  for (const Case& c : cases) EXPECT_EQ(part_variant(c.r, c.rule), c.want) << c.what;
}

TEST(RigVariant, PathStep) {
  EXPECT_FLOAT_EQ(path_step(500, 100), 0.002f);
  EXPECT_FLOAT_EQ(path_step(0, 0), 0.01f);  // no move: a hundred steps
  EXPECT_EQ(path_step(0, 100), 0.0f);       // a move and no segments asked: none
  EXPECT_EQ(path_step(-4, 100), 0.0f);
}

// Out-of-range arguments take the value at the nearest end: 1.5 is treated as 1, whose acos is 0,
// and -3 as -1, whose asin is -pi/2. The plain functions would give NaN.
TEST(RigVariant, SafeTrigonometryHoldsItsArguments) {
  EXPECT_DOUBLE_EQ(safe_acos(1.5), 0.0);
  EXPECT_DOUBLE_EQ(safe_asin(-3), -M_PI / 2);
}

// Fixture for the recorded tests. It resets the global model, settings and kinematics before and
// after each test, so a limit or position set in one test does not colour the parts in the next.
class RigDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    // The model is cleared before the limits are filled in below; clearing it later would wipe
    // them.
    clear_rig_view_model();
    reset_rig_view_settings_state();
    storage::draw_rig_settings() = storage::DrawRigSettings{};
    setup::reset_mvirudava_state();
    setup::kinematics_state() = setup::KinematicsState{};
    head_style() = 0;
    swan_orientation() = 1;
    rig_view_carts() = {};
    RigViewModel& m = rig_view_model();
    // Wide limits and thresholds: every part normal unless a test says.
    for (float* mx : {&m.track_max, &m.lift_max, &m.extend_max, &m.rotate_max, &m.outer_arm_max, &m.pan_max,
                      &m.tilt_max, &m.roll_max, &m.track_max_vel, &m.lift_max_vel, &m.extend_max_vel,
                      &m.rotate_max_vel, &m.outer_arm_max_vel, &m.pan_max_vel, &m.tilt_max_vel, &m.roll_max_vel,
                      &m.track_max_acc, &m.lift_max_acc, &m.extend_max_acc, &m.rotate_max_acc,
                      &m.outer_arm_max_acc, &m.pan_max_acc, &m.tilt_max_acc, &m.roll_max_acc}) {
      *mx = 1e6f;
    }
    // A minimum left at 0 would turn a part red as soon as its position went negative, so the
    // minima are pushed as far out as the maxima.
    for (float* mn : {&m.lift_min, &m.extend_min, &m.rotate_min, &m.outer_arm_min, &m.pan_min, &m.tilt_min,
                      &m.roll_min}) {
      *mn = -1e6f;
    }
    // The track needs a finite span because rail sections are tiled over it. With sections of 299,
    // a span of 500 gives two, whereas the 1e6 written above would give over three thousand.
    m.track_min = 0;
    m.track_max = 500;
    for (std::size_t i = 0; i < 6; ++i) {
      m.strut_max[i] = 1e6f;
      m.strut_min[i] = -1e6f;
      m.strut_max_vel[i] = m.strut_max_acc[i] = 1e6f;
    }
  }
  void TearDown() override {
    clear_rig_view_model();
    reset_rig_view_settings_state();
    storage::draw_rig_settings() = storage::DrawRigSettings{};
    setup::reset_mvirudava_state();
    setup::kinematics_state() = setup::KinematicsState{};
  }
  // Builds a rig block with just a type and sub-type. Axis fields start at -1 rather than 0, and a
  // test that needs an axis assigns it afterwards, as the multiple head test does with 4. Although
  // this function is itself called rig, rig::kModel still finds the namespace, since lookup before
  // :: ignores functions.
  static Rigdata rig(int type, int sub) {
    Rigdata r;
    r.set_i32(rig::kModel, type);
    r.set_i32(rig::kSubType, sub);
    // Both loops include their last index, so they rely on the named fields being the ends of
    // unbroken index runs.
    for (std::size_t a = rig::kAxisTrack; a <= rig::kAxisNorthSouth; ++a) r.set_i32(a, -1);
    for (std::size_t a = rig::kAxisStrut1; a <= rig::kAxisRotateOver; ++a) r.set_i32(a, -1);
    r.set_i32(rig::kAxisMMPan, -1);
    r.set_i32(rig::kMultiHeightAxis, -1);
    return r;
  }
  // The x of each call of list `id`.
  static std::vector<float> xs_of(const RecordingSink& s, int id) {
    // Matrices are in OpenGL's column order: elements 12, 13 and 14 are the x, y and z
    // translation, and 0 to 2 are the first column, where the local x axis points.
    std::vector<float> out;
    for (std::size_t i = 0; i < s.called.size(); ++i)
      if (s.called[i] == id) out.push_back(s.called_matrix[i][12]);
    return out;
  }
  // Gives a pointer into the sink's own storage, so it holds only while the sink lives and records
  // nothing more. It is null when the list was not called, which callers assert against before
  // reading.
  static const std::array<float, 16>* first_call(const RecordingSink& s, int id) {
    for (std::size_t i = 0; i < s.called.size(); ++i)
      if (s.called[i] == id) return &s.called_matrix[i];
    return nullptr;
  }
};

// Orbek centres lie 299 apart, starting half a section (149.5) from the minimum, and the count is
// the span over 299 rounded up: 598 / 299 is exactly 2, while 599 needs a third section centred at
// 149.5 + 2 * 299 = 747.5.
TEST_F(RigDraw, RailSectionsOverTheTravel) {
  struct Case {
    void (*draw)(const Rigdata&);
    float min, max;
    std::vector<float> centres;
    float carriage_y;
    const char* what;
  };
  const std::vector<Case> cases = {
      {draw_orbek_rig, 0, 500, {149.5f, 448.5f}, 47.4f, "Orbek 0..500"},
      {draw_orbek_rig, 0, 598, {149.5f, 448.5f}, 47.4f, "Orbek 0..598: two whole sections"},
      {draw_orbek_rig, 0, 599, {149.5f, 448.5f, 747.5f}, 47.4f, "Orbek 0..599: three"},
      {draw_sarvik_rig, 100, 500, {214.0f, 513.0f}, 31.6f, "Sarvik first at min + 114"},
      {draw_heldane_rig, 0, 1000, {600.0f}, 0.0f, "Heldane one 1200 section"},
      {draw_orbek_rig, 250, 250, {}, 47.4f, "equal limits: no rail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RigViewModel& m = rig_view_model();
    m.track_min = c.min;
    m.track_max = c.max;
    // Inside the limits of each case but 250..250, so the rails are looked up under their normal
    // list. In that last case the base is still expected as normal at 321, though no rail is
    // drawn.
    m.track_pos = 321;
    RecordingSink s;
    {
      ScopedDrawSink in(s);
      c.draw(rig(1, 2));
    }
    const std::vector<float> rails = xs_of(s, part_lists::rail.normal);
    // An assertion that stops the test, because the loop below indexes the expected centres by the
    // number of rails recorded.
    ASSERT_EQ(rails.size(), c.centres.size());
    for (std::size_t i = 0; i < rails.size(); ++i) EXPECT_NEAR(rails[i], c.centres[i], 1e-3);
    const auto* base = first_call(s, part_lists::base.normal);
    ASSERT_NE(base, nullptr);
    EXPECT_NEAR((*base)[12], 321, 1e-3);  // the carriage stands at track_pos
    EXPECT_NEAR((*base)[13], c.carriage_y, 1e-3);
  }
}

TEST_F(RigDraw, RailsTakeTheTracksStateAndTurretNeverRed) {
  RigViewModel& m = rig_view_model();
  m.track_pos = 600;  // beyond 500
  // Ten times the fixture's rotate maximum of 1e6, so a full variant test would have chosen red
  // for the turret.
  m.rotate_pos = 1e7f;
  RecordingSink s;
  {
    ScopedDrawSink in(s);
    draw_orbek_rig(rig(1, 2));
  }
  // Two sections, as the rail covers the 0..500 limits and does not stretch to the carriage at
  // 600.
  EXPECT_EQ(xs_of(s, part_lists::rail.red).size(), 2u);
  EXPECT_TRUE(xs_of(s, part_lists::rail.normal).empty());
  EXPECT_EQ(xs_of(s, part_lists::turret.normal).size(), 1u);  // no red turret list: normal
}

TEST_F(RigDraw, OrbekNeckDownMountsTheHeadLower) {
  RigViewModel& m = rig_view_model();
  m.arm_pivot_height = 300;
  rig_view_settings().neck_down = 1;
  swan_orientation() = 1;
  RecordingSink s;
  {
    ScopedDrawSink in(s);
    draw_orbek_rig(rig(1, 2));
  }
  const auto* neck = first_call(s, part_lists::orbek_swan_neck.normal);
  const auto* head = first_call(s, part_lists::head_pt.normal);
  ASSERT_TRUE(neck && head);
  // (65.1, -17.0, 0), then d - 11.5 + 21 with d = 300 - 106.0.
  const float lx = 65.1f, ly = -17.0f + (300 - 106.0f) - 11.5f + 21;
  // Carries the local point (lx, ly, 0) through the neck's recorded matrix: translation plus first
  // column times lx plus second column times ly. The comparison thus holds whatever way the neck
  // itself is turned.
  for (int r = 0; r < 3; ++r) {
    const float want = (*neck)[12 + r] + (*neck)[r] * lx + (*neck)[4 + r] * ly;
    EXPECT_NEAR((*head)[12 + r], want, 1e-2) << r;
  }
}

TEST_F(RigDraw, HeldaneDirectLiftTurnsTheArmByItsPosition) {
  RigViewModel& m = rig_view_model();
  m.column_lift_flag = 3;
  m.lift_pos = 30;
  m.lift_pivot_radius = 100;
  m.back_length = 80;
  RecordingSink s;
  {
    ScopedDrawSink in(s);
    draw_heldane_rig(rig(1, 1));
  }
  const auto* sub = first_call(s, part_lists::subarm.normal);
  ASSERT_NE(sub, nullptr);
  // With lift flag 3 the lift position of 30 is used directly as an angle in degrees, so the
  // sub-arm's x axis points to (cos 30, sin 30), about (0.866, 0.5). The turret stays at 0, which
  // keeps other turns out of these two elements.
  EXPECT_NEAR((*sub)[0], std::cos(30 * M_PI / 180), 1e-5);
  EXPECT_NEAR((*sub)[1], std::sin(30 * M_PI / 180), 1e-5);
  // The sector gear only: one strut list, drawn 25 below the arm's pivot.
  std::size_t struts = 0;
  for (int id : s.called) struts += id == part_lists::strut.normal;
  EXPECT_EQ(struts, 1u);
  m.column_lift_flag = 0;
  RecordingSink b;
  {
    ScopedDrawSink in(b);
    draw_heldane_rig(rig(1, 1));
  }
  EXPECT_EQ(b.called.back(), part_lists::strut.normal);  // the ballscrew at the turret, last
}

// Zero lengths risk dividing zero by zero, and impossible triangles risk acos or asin outside
// -1..1. One NaN in a matrix would spread to everything drawn after it, so each element of each
// recorded matrix is checked.
TEST_F(RigDraw, DegenerateDimensionsGiveNoNaN) {
  RigViewModel& m = rig_view_model();
  m.lift_pos = 0;  // a lift of 0 and every dimension 0
  for (void (*draw)(const Rigdata&) : {draw_orbek_rig, draw_sarvik_rig, draw_builtin_arm_rig, draw_heldane_rig}) {
    RecordingSink s;
    {
      ScopedDrawSink in(s);
      draw(rig(1, 0));
    }
    for (const auto& mat : s.called_matrix)
      for (float v : mat) ASSERT_FALSE(std::isnan(v));
  }
  // Two sides of 10 cannot close on a third of 500: the law of cosines gives (100 + 100 - 250000)
  // / 200 = -1249, far outside what acos accepts.
  m.lift_pos = 500;  // far beyond what the triangle allows
  m.lift_pivot_radius = 10;
  m.back_length = 10;
  m.lift_constant = 50;
  RecordingSink s;
  {
    ScopedDrawSink in(s);
    draw_builtin_arm_rig(rig(1, 0));
  }
  for (const auto& mat : s.called_matrix)
    for (float v : mat) ASSERT_FALSE(std::isnan(v));
}

// The struts swap the colours that part_variant uses: here too much velocity is green and too much
// acceleration is blue. Strut 2's acceleration of -2 against a threshold of 1 shows that the size
// counts, not the sign.
TEST_F(RigDraw, HexapodVelocityGreenAccelerationBlue) {
  RigViewModel& m = rig_view_model();
  m.hexapod_strut_length_at_zero = 0;
  m.strut_max_vel[1] = 1;
  m.strut_vel[1] = 2;
  m.strut_max_acc[2] = 1;
  m.strut_acc[2] = -2;
  Rigdata r = rig(10, 0);
  RecordingSink s;
  {
    ScopedDrawSink in(s);
    draw_hexapod_rig(r);
  }
  // Keeps only calls with list ids 3 to 6, the range holding the strut tubes. One tube per strut,
  // in strut order, lets the index below serve as the strut number; renumbering the lists would
  // break this filter.
  std::vector<int> tubes;
  for (int id : s.called)
    if (id >= 3 && id <= 6) tubes.push_back(id);
  ASSERT_EQ(tubes.size(), 6u);
  EXPECT_EQ(tubes[0], part_lists::hexapod_strut_tube.normal);
  EXPECT_EQ(tubes[1], part_lists::hexapod_strut_tube.green);
  EXPECT_EQ(tubes[2], part_lists::hexapod_strut_tube.blue);
}

TEST_F(RigDraw, RobotPanBeyondItsLimitsIsRed) {
  RigViewModel& m = rig_view_model();
  m.pan_min = -90;
  m.pan_max = 90;
  m.pan_pos = 91;
  RecordingSink s;
  {
    ScopedDrawSink in(s);
    draw_robot_rig(rig(11, 0));
  }
  EXPECT_EQ(xs_of(s, part_lists::robot_pan.red).size(), 1u);
  // Moved back exactly onto the maximum, which is no longer red, so that only the excess velocity
  // could change the colour.
  m.pan_pos = 90;
  m.pan_max_vel = 1;
  m.pan_vel = 5;  // the pan has no blue: normal
  RecordingSink n;
  {
    ScopedDrawSink in(n);
    draw_robot_rig(rig(11, 0));
  }
  EXPECT_EQ(xs_of(n, part_lists::robot_pan.normal).size(), 1u);
}

TEST_F(RigDraw, TwoPartHeadRollByHeadOrderAndRedByTheTiltArgument) {
  // Takes roll, order and tilt, whereas the head function takes pan, tilt, roll and order; pan is
  // fixed at 10.
  auto platform_and_after = [](float roll, int order, float tilt) {
    RecordingSink s;
    {
      ScopedDrawSink in(s);
      draw_pan_tilt_roll_head(10, tilt, roll, order);
      // A probe: calling a marker list after the head records the matrix the head leaves behind,
      // which is what called_matrix.back() reads below. That matrix is where anything mounted on
      // the head would be drawn.
      call_list_id(999);
    }
    return s;
  };
  const RecordingSink none = platform_and_after(0, 2, 0);
  const RecordingSink order2 = platform_and_after(30, 2, 0);
  const RecordingSink order0 = platform_and_after(30, 0, 0);
  EXPECT_EQ(none.called_matrix.back(), order2.called_matrix.back());  // order 2: no roll
  EXPECT_NE(none.called_matrix.back(), order0.called_matrix.back());
  // The argument of 25 exceeds this maximum of 20 while the model's tilt does not, so a red
  // platform proves that the colour follows the argument.
  rig_view_model().tilt_max = 20;  // the model's own tilt stays 0
  const RecordingSink red = platform_and_after(0, 0, 25);
  EXPECT_EQ(red.called[1], part_lists::head_platform.red);
}

TEST_F(RigDraw, MultipleHeadLookingDownEndsOnTheFloor) {
  setup::MvirudavaData& mh = setup::mvirudava_data();
  // The heads are blanked first, leaving head 0 as the one with a real position.
  for (auto& p : mh.head_position) p = {blank_float(), 0, 0};
  mh.head_position[0] = {1, 2, 3};  // metres
  rig_view_model().head_tilt_pos[0] = -60;
  rig_view_model().head_pan_pos[0] = 0;
  RigFrameInputs in;
  in.rig = rig(9, 0);
  in.rig.set_f32(rig::kTiltOffPlaneLimit, 10);
  in.rig.set_i32(rig::kMultiHeightAxis, 4);
  // Stands in for the live axis reading and puts the floor at 0.5 m, which is 50 in drawing units.
  in.height_metres = [](int) { return 0.5f; };
  RecordingSink s;
  {
    ScopedDrawSink sink(s);
    draw_multi_head_rig(in);
  }
  std::vector<const testing::RecordedFace*> lines;
  // Picks out the sight line by its start height: head 0 is 3 m up, drawn at exactly 300. Metres
  // are scaled by 100, the head's third coordinate becomes the drawing's y, and its second becomes
  // -z.
  for (const auto& f : s.faces)
    if (f.mode == GL_LINES && f.corners.size() == 2 && f.corners[0][1] == 300) lines.push_back(&f);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NEAR(lines[0]->corners[1][1], 50, 1e-3);  // at height h
  // The drop of 2.5 m is 250 units, and 250 / tan 60 is about 144.3, so the line meets the floor
  // near x = 244.3. With pan 0 it runs along x and z stays at -200.
  const float r = (3 - 0.5f) * 100 / std::tan(60 * static_cast<float>(M_PI) / 180);
  EXPECT_NEAR(lines[0]->corners[1][0], 100 + r, 1e-2);
  EXPECT_NEAR(lines[0]->corners[1][2], -200, 1e-2);
}

// Collects log output as one string so a test can search it. Lines are appended as they come, with
// no separator added.
class CapturedLog : public LogSink {
 public:
  std::string text;
  void write(LogClass, std::string_view line) override { text += line; }
};

TEST_F(RigDraw, FrameMarkersPathAndDispatch) {
  RigFrameInputs in;
  in.show_path = 1;
  in.plot_segs = 4;
  in.move_frames = 100;
  int reads = 0;
  // Gives each Cartesian value a straight ramp over t, so successive path points differ and every
  // read succeeds.
  in.run_cart = [&](int i, float t, float& out) {
    ++reads;
    out = t * static_cast<float>(i + 1);
    return true;
  };
  // Counts recorded GL_LINES faces, not single lines: the orbit cross arrives as one face and each
  // path segment as another.
  auto lines = [](const RecordingSink& s) {
    std::size_t n = 0;
    for (const auto& f : s.faces) n += f.mode == GL_LINES;
    return n;
  };
  for (int type : {5, 6, 7}) {
    in.rig = rig(type, 0);
    RecordingSink s;
    {
      ScopedDrawSink sink(s);
      draw_rig_frame(in);
    }
    EXPECT_TRUE(s.called.empty()) << type;  // no rig, only the markers
    EXPECT_EQ(lines(s), 1u + 3u) << type;   // the orbit cross and three segments
    // Depth 0 means each matrix push was matched by a pop, so the caller's matrix is left as it
    // was found.
    EXPECT_EQ(s.depth, 0);
  }
  // "Plot Segs" 0 with a move: the first points only, then nothing.
  in.plot_segs = 0;
  RecordingSink none;
  {
    ScopedDrawSink sink(none);
    draw_rig_frame(in);
  }
  EXPECT_EQ(lines(none), 1u);
  // A failed first read: no path and no markers, the matrix restored.
  in.plot_segs = 4;
  in.run_cart = [](int, float, float&) { return false; };
  // Focus and a target value are set so that a marker would be due; its absence below comes from
  // the failed read alone.
  in.computer_focus = 1;
  rig_view_carts()[3] = 100;
  RecordingSink failed;
  {
    ScopedDrawSink sink(failed);
    draw_rig_frame(in);
  }
  EXPECT_EQ(failed.depth, 0);
  EXPECT_EQ(failed.faces.size(), 1u);  // the cross only
  // The target marker at c3 not 0, none at exactly 0.
  in.show_path = 0;
  RecordingSink with_target, without;
  {
    ScopedDrawSink sink(with_target);
    draw_rig_frame(in);
  }
  rig_view_carts()[3] = 0;
  {
    ScopedDrawSink sink(without);
    draw_rig_frame(in);
  }
  EXPECT_EQ(with_target.faces.size(), without.faces.size() + 8);  // the octahedron's eight faces
  // Rig type 1 sub-model 5: no rig, one line in the log.
  CapturedLog log;
  // The sink is a local object, so the previous one is put back before the test ends; otherwise
  // the logger would keep a dangling pointer.
  LogSink* previous = set_log_sink(&log);
  in.rig = rig(1, 5);
  RecordingSink bad;
  {
    ScopedDrawSink sink(bad);
    draw_rig_frame(in);
  }
  set_log_sink(previous);
  EXPECT_TRUE(bad.called.empty());
  EXPECT_NE(log.text.find("Drawing non existant heldane mode kmodel_type 5\n"), std::string::npos);
}


// The built-in arm rig drawn for real into an offscreen context: a track
// position beyond its maximum turns the track red on the picture, and a
// turret turned a long way changes the picture (the rig is posed).
TEST(RigDrawGl, BuiltInArmRigOnThePicture) {
  ::tavix::testing::GlOffscreen gl(200, 200);
  // Skips before any global state is touched, so nothing needs undoing on machines without a
  // context.
  if (!gl.ok()) GTEST_SKIP() << "no offscreen OpenGL here";
  storage::reset_settings_state();
  setup::reset_kinematics();
  reset_rig_view_settings();
  reset_rig_view_seams();
  rig_view_panel_state().view_type = 0;
  rig_view_carts() = {};
  // Every camera gets the same view, so the picture does not depend on which of them the scene
  // picks.
  for (ViewCamera& c : view_cameras()) c = ViewCamera(Vector3(0, 1, 0), -0.43633235f, -2.4434612f, 900);
  view_cameras()[0].fov = 50;
  current_camera() = 0;
  view_aspect() = 1;
  Rigdata& r = setup::rig_active();
  r.set_i32(rig::kModel, 1);
  r.set_i32(rig::kSubType, 0);
  RigViewModel& m = rig_view_model();
  m.rig_type = 1;
  m.track_min = -300, m.track_max = 300, m.jib_length = 200, m.extend_max = 100, m.outer_arm_top = 151.1f;
  // The lift triangle can close: 35, with or without the constant of 10, lies between 60 - 40 = 20
  // and 60 + 40 = 100.
  m.lift_min = -1e6f, m.lift_max = 1e6f, m.lift_pivot_radius = 60, m.back_length = 40, m.lift_constant = 10;
  m.lift_pos = 35, m.outer_arm_length = 60;
  m.track_max_vel = m.track_max_acc = m.rotate_max_vel = m.rotate_max_acc = 1e6f;
  // Needs the offscreen context created above, because the part lists belong to the current GL
  // context.
  build_rig_part_sets();
  RigFrameInputs in;
  in.rig = r;
  // The hook holds `in` by reference, so it must be reset before `in` goes out of scope. The rig
  // block in `in` is a copy, but the model is read afresh on each draw, which is how the position
  // changes below take effect.
  rig_view_seams().draw_rig = [&in] { draw_rig_frame(in); };
  const auto red = [&] {
    draw_rig_scene(200, 200);
    int n = 0;
    // Counts a pixel as red when its red exceeds both green and blue by more than 30: (120, 80,
    // 80) counts, (100, 80, 90) does not.
    for (const auto& p : gl.pixels()) n += p[0] > p[1] + 30 && p[0] > p[2] + 30;
    return n;
  };
  m.track_pos = 0;
  const int normal = red();
  if (getenv("RIG_DRAW_PPM")) gl.save_ppm("/tmp/s24-91-normal.ppm");
  // A copy of the picture, kept for comparison after later draws have replaced it.
  const auto standing = gl.pixels();
  // Just one unit past the maximum, so the carriage hardly moves and the jump in red pixels comes
  // from the colour change.
  m.track_pos = 301;
  const int beyond = red();
  if (getenv("RIG_DRAW_PPM")) gl.save_ppm("/tmp/s24-91-beyond.ppm");
  EXPECT_GT(beyond, normal + 200) << normal;
  m.track_pos = 300;  // at the maximum: normal again
  EXPECT_LT(red(), normal + 50);
  // Back at the track position of the saved picture, so the turret's turn is the only difference
  // between the two.
  m.track_pos = 0;
  m.rotate_pos = 120;
  (void)red();
  int changed = 0;
  const auto turned = gl.pixels();
  for (std::size_t k = 0; k < turned.size(); ++k) changed += turned[k] != standing[k];
  EXPECT_GT(changed, 200);
  reset_rig_view_seams();
  storage::reset_settings_state();
  setup::reset_kinematics();
  clear_rig_view_model();
}

}  // namespace
}  // namespace tavix::rigview
