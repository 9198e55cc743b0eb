// The multi-head rig's record and file, its calibration sums and its head
// control: the file read by an outside reader at the stated offsets, damaged
// files refused without harm, heads placed from their readings, the field
// and track, and the go-tos the heads are sent on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/blank.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/runcontrol/runcontrol_test_support.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/setup/kinematics/mvirudava_data.h"
#include "operator/setup/kinematics/mvirudava_geometry.h"
#include "operator/setup/kinematics/mvirudava_heads.h"
#include "root/curves/cseg.h"
#include "testing/corruption_sweep.h"
#include "testing/temp_dir.h"

namespace tavix::setup {
namespace {

constexpr double kPi = 3.141592653589793;
double deg(double rad) { return rad * 180.0 / kPi; }

// Pan and tilt readings of a head at (x, y, height h) whose pan reads
// `zero` less than the bearing in head 1's frame, looking at ground points.
std::pair<float, float> reading(double x, double y, double h, double zero, double px, double py) {
  const double dx = px - x, dy = py - y;
  // Pan is the bearing less the zero, and tilt is negative for a point below the head. With the
  // head at (0, 0), height 3 and zero -30, the point (5, 0) has bearing 0, so pan reads 30 and
  // tilt reads -atan(3/5), about -30.96 degrees.
  return {static_cast<float>(deg(std::atan2(dy, dx)) - zero),
          static_cast<float>(-deg(std::atan(h / std::hypot(dx, dy))))};
}

// Fixture with a rig of three heads on six axes and run calls that record instead of moving
// anything. Each axis target sent is added to `targets` and each go-to adds one to `gotos`, which
// the head control tests then read.
class MultiHead : public runcontrol::testing::RunControlTest {
 protected:
  static constexpr int kHeadAxes = 6;
  void SetUp() override {
    RunControlTest::SetUp();
    reset_mvirudava_state();
    reset_track_curves();
    reset_kinematics();
    storage::main_settings().SoftAxes = kHeadAxes;
    Rigdata& r = rig_active();
    r.set_i32(rig::kModel, 9);
    // Heads 1..3 on axes (0, 1), (2, 3), (4, 5); the others have none.
    for (int h = 0; h < kMultiHeads; ++h) {
      // Pan axes fill the first eight words and tilt axes the next eight, one per head, so head 3
      // (h = 2) gets axis 4 at word 2 and axis 5 at word 10. Minus one marks a head without that
      // axis.
      r.set_i32(rig::kMultiHeadFirst + static_cast<std::size_t>(h), h < 3 ? 2 * h : -1);
      r.set_i32(rig::kMultiHeadFirst + 8 + static_cast<std::size_t>(h), h < 3 ? 2 * h + 1 : -1);
    }
    init_mvirudava_defaults();
    // The axes in the record are taken from the rig words, so the rig must be filled in first.
    derive_head_axes();
    runcontrol::reset_run_calls();
    runcontrol::RunCalls& c = runcontrol::run_calls();
    c.set_goto_target = [this](int axis, float v) { return targets.emplace_back(axis, v), 0; };
    c.ctl_goto_positions = [this](int) { return ++gotos, 0; };
    c.run_state = [](int* s) { return *s = 3, 0; };
    c.show_run_views = [] {};
    c.start_status_timer = [] {};
    c.stop_live_control = [] {};
  }
  void TearDown() override {
    // The replaced calls hold this fixture's address, so they are dropped before the fixture goes
    // away.
    runcontrol::reset_run_calls();
    reset_track_curves();
    reset_mvirudava_state();
    reset_kinematics();
    RunControlTest::TearDown();
  }

  // Head 1 at height 3 reading pan 30 at A; head 2 at (10, -3), height 2,
  // its pan zero 50 degrees round from head 1's; A (5, 0) and B (5, 4).
  void survey_two_heads() {
    MvirudavaData& d = mvirudava_data();
    d.length_ab = 4.0f;
    // Each row is x, y, height and pan zero. For head 2 the bearing of A is atan2(3, -5), about
    // 149.04 degrees, so its pan reads about 99.04 there.
    const std::array<std::array<double, 4>, 2> heads{{{0, 0, 3, -30}, {10, -3, 2, 50}}};
    for (std::size_t h = 0; h < heads.size(); ++h) {
      const auto [x, y, z, zero] = heads[h];
      const auto a = reading(x, y, z, zero, 5, 0);
      const auto b = reading(x, y, z, zero, 5, 4);
      d.pan_reading[h] = {a.first, b.first, blank_float()};
      d.tilt_reading[h] = {a.second, b.second, blank_float()};
    }
    d.head_needs_calc.fill(1);  // as the page's first opening leaves them
  }
  std::vector<float> targets_by_axis() const {
    // An axis that got no target shows 0 here, not blank, so a test that finds a blank knows that
    // a blank was really sent. A second target for an axis replaces the first, and at() throws for
    // an axis beyond the six.
    std::vector<float> out(kHeadAxes, 0.0f);
    for (const auto& [axis, v] : targets) out.at(static_cast<std::size_t>(axis)) = v;
    return out;
  }

  std::vector<std::pair<int, float>> targets;
  int gotos = 0;
  tavix::testing::TempDir tmp;
};

// ---- The record and its file ----

TEST_F(MultiHead, ASavedFileIsReadAtTheStatedOffsetsByAnOutsideReader) {
  MvirudavaData& d = mvirudava_data();
  d.head_position[2] = {1.5f, -2.25f, 3.0f};
  d.pan_offset[7] = -170.0f;
  d.current_head = 5;
  d.length_ca = 12.5f;
  d.ref_points[1][2] = {7.0f, 8.0f, 9.0f};
  d.use_point_c = 1;
  d.field_needs_calc = 1;
  d.field_type = 6;
  d.field_rotation = 33.5f;
  d.field_translation = {4.0f, 5.0f, 6.0f};
  d.player = 42;
  d.follow_mode = 3;
  d.path_width = 0.75f;
  d.filter_size = {7, 8, 9};
  d.filter_factor = {0.5f, 0.25f, 0.125f};
  d.flip_diagonal = 1;
  const auto path = tmp.file("heads.dat");
  ASSERT_TRUE(write_mvirudava_file(path));
  EXPECT_EQ(std::filesystem::file_size(path), 1301u);
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));

  // Offsets count from the end of the header, and '<' reads little-endian values without padding;
  // the 32-bit integer at 782 shows that fields are not aligned. Each head has 36 bytes of
  // reference points, three points of three floats, so 392 + 36 + 24 + 8 is z of point C of head
  // 2, set to 9 above.
  const std::string script = R"(import struct, sys
b = open(sys.argv[1], 'rb').read()
r = b[51:]
assert len(r) == 1250, len(r)
assert b[:51] == b'  VOSTELLANDER MOTION CONTROL MVIRUDAVA DATA FILE \0'
f = lambda o: struct.unpack_from('<f', r, o)[0]
i = lambda o: struct.unpack_from('<i', r, o)[0]
h = lambda o: struct.unpack_from('<h', r, o)[0]
print(f(24), f(28), f(32), f(288 + 28), h(320), h(336 + 2), r[368], i(376), f(388))
print(f(392 + 36 + 24 + 8), i(684), r[780], i(782), f(786), f(790), f(798), i(814), i(818), f(834))
print(i(862), i(870), f(874), f(882), i(886))
)";
  const auto py = tmp.file("reader.py");
  // The unnamed stream is closed at the end of this statement, so the script is complete on disk
  // before Python opens it.
  std::ofstream(py) << script;
  const std::string command = "python3 " + py.string() + " " + path.string();
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  // A failed assert in the script ends Python with a non-zero status, so this line also checks the
  // record size and the header text.
  ASSERT_EQ(pclose(pipe), 0) << out;
  EXPECT_EQ(out,
            "1.5 -2.25 3.0 -170.0 1 2 0 5 12.5\n"
            "9.0 1 1 6 33.5 4.0 6.0 42 3 0.75\n"
            "7 9 0.5 0.125 1\n");
}

TEST_F(MultiHead, AFileReadBackKeepsTheHeadShownAndTakesHeadsFromTheRig) {
  MvirudavaData& d = mvirudava_data();
  d.head_position[1] = {1.0f, 2.0f, 3.0f};
  d.head_valid.fill(1);  // the file claims every head
  // The rig has pan axis 4 for head 3 alone, so the false claim shows at the other heads: head 4
  // must come back with -1.
  d.pan_axis.fill(4);
  d.current_head = 6;
  d.follow_mode = 9;
  d.player = 0;
  // One size above the range, one below and one inside: 40 becomes 30, 0 becomes 1, and 12 stays.
  d.filter_size = {40, 0, 12};
  d.filter_on = {3, -1, 1};
  const auto path = tmp.file("clamped.dat");
  ASSERT_TRUE(write_mvirudava_file(path));

  reset_mvirudava_state();
  mvirudava_data().current_head = 2;
  ASSERT_EQ(read_mvirudava_file(path), 0);
  const MvirudavaData& r = mvirudava_data();
  EXPECT_EQ(r.current_head, 2) << "the head shown before the read stays";
  EXPECT_EQ(r.head_position[1][2], 3.0f);
  EXPECT_EQ(r.follow_mode, 6);
  EXPECT_EQ(r.player, 1);
  EXPECT_EQ(r.filter_size, (std::array<std::int32_t, 3>{30, 1, 12}));
  EXPECT_EQ(r.filter_on, (std::array<std::int32_t, 3>{1, 0, 1}));
  EXPECT_EQ(r.head_valid[2], 1);
  EXPECT_EQ(r.pan_axis[2], 4);
  EXPECT_EQ(r.tilt_axis[2], 5);
  EXPECT_EQ(r.head_valid[3], 0) << "a head with no axes in the rig is not valid, whatever the file says";
  EXPECT_EQ(r.pan_axis[3], -1);
}

TEST_F(MultiHead, DamagedFilesAreRefusedAndAFailedReadChangesNothingItMustNot) {
  mvirudava_data().player = 17;
  const auto path = tmp.file("good.dat");
  ASSERT_TRUE(write_mvirudava_file(path));
  const std::string good = tavix::testing::read_file(path);
  ASSERT_EQ(good.size(), kMvirudavaFileBytes);
  const std::vector<std::uint8_t> bytes(good.begin(), good.end());
  const auto damaged = tmp.file("damaged.dat");

  // Any changed byte of the header, the zero byte included.
  int refused = 0;
  tavix::testing::for_each_patch(bytes, 0, kMvirudavaHeaderBytes, [&](std::span<const std::uint8_t> b, const std::string& what) {
    tavix::testing::write_file(damaged, std::string(b.begin(), b.end()));
    // The good file holds player 17, so a 23 that survives proves that the refused file's player
    // did not reach the record.
    mvirudava_data().player = 23;
    messages.shown.clear();
    EXPECT_EQ(read_mvirudava_file(damaged), 2) << what;
    EXPECT_TRUE(messages.has("error:File was not read in, it has an invalid format")) << what;
    EXPECT_EQ(mvirudava_data().player, 23) << what;
    ++refused;
  });
  // Guards against a sweep that never ran its body: more than three patches per header byte must
  // have been tried.
  EXPECT_GT(refused, 51 * 3);

  // Every cut short of the whole file: result 2, never a crash.
  tavix::testing::for_each_cut(bytes, [&](std::span<const std::uint8_t> b, const std::string& what) {
    tavix::testing::write_file(damaged, std::string(b.begin(), b.end()));
    EXPECT_EQ(read_mvirudava_file(damaged), 2) << what;
  }, 7);
  // A cut inside the record keeps what it holds.
  tavix::testing::write_file(damaged, good.substr(0, kMvirudavaHeaderBytes + 820));
  // The 820 bytes reach past the player number at offset 814 and end inside the follow mode at
  // 818. The read still answers 2, though the player it held has gone into the record.
  EXPECT_EQ(read_mvirudava_file(damaged), 2);
  EXPECT_EQ(mvirudava_data().player, 17);
  EXPECT_TRUE(log.has("Failed to read in full vesquin structure 820 bytes of 1250"));

  messages.shown.clear();
  EXPECT_EQ(read_mvirudava_file(tmp.file("none.dat")), 2);
  EXPECT_TRUE(messages.has("error:Could not open file"));

  // A write that cannot be made leaves the good file as it was.
  std::filesystem::create_directory(tmp.file("blocked.dat.tmp"));
  // A directory now stands on the temporary name blocked.dat.tmp, so no file can be opened there
  // and the write has to fail before the target is touched.
  const auto blocked = tmp.file("blocked.dat");
  tavix::testing::write_file(blocked, good);
  mvirudava_data().player = 99;
  EXPECT_FALSE(write_mvirudava_file(blocked));
  EXPECT_EQ(tavix::testing::read_file(blocked), good);
}

TEST_F(MultiHead, StartUpReadsTheFileOnlyForTheMultiHeadModel) {
  const auto path = tmp.file("start.dat");
  mvirudava_data().player = 12;
  ASSERT_TRUE(write_mvirudava_file(path));
  storage::main_settings().VesquinFile = path.string();

  // After the reset the player is 0 and the length is not blank, while the defaults give player 1
  // and a blank length. That difference tells below whether the defaults were set.
  reset_mvirudava_state();
  kinematics_state().kine_class = 3;
  load_multi_head_data();
  EXPECT_EQ(mvirudava_data().player, 0) << "another model: neither the file nor the defaults";
  EXPECT_FALSE(is_blank_value(mvirudava_data().length_ab));

  kinematics_state().kine_class = 9;
  load_multi_head_data();
  EXPECT_EQ(mvirudava_data().player, 12);
  EXPECT_EQ(rig_active().i32(mhrig::kPlayer), 12) << "the record is put in force";

  reset_mvirudava_state();
  storage::main_settings().VesquinFile.clear();
  load_multi_head_data();
  EXPECT_EQ(mvirudava_data().player, 1);
  EXPECT_TRUE(is_blank_value(mvirudava_data().length_ab));
  EXPECT_EQ(mvirudava_data().filter_size[2], 5);
}

// ---- Calibration sums ----

TEST_F(MultiHead, HeadsArePlacedFromTheirReadingsAndAppliedToTheRig) {
  survey_two_heads();
  MvirudavaData& d = mvirudava_data();
  d.current_head = 1;
  // Head 2 is the current one, yet head 1 is solved as well, because positions are given in head
  // 1's frame.
  calc_current_head(false);
  EXPECT_EQ(d.head_needs_calc[0], 0);
  EXPECT_EQ(d.head_needs_calc[1], 0);
  EXPECT_NEAR(d.head_position[0][2], 3.0, 1e-4);
  EXPECT_NEAR(d.pan_offset[0], -30.0, 1e-4);
  EXPECT_NEAR(d.head_position[1][0], 10.0, 1e-3);
  EXPECT_NEAR(d.head_position[1][1], -3.0, 1e-3);
  EXPECT_NEAR(d.head_position[1][2], 2.0, 1e-4);
  EXPECT_NEAR(d.pan_offset[1], 50.0, 1e-3);
  EXPECT_NEAR(mvirudava_state().working.position[0], 10.0, 1e-3);

  apply_mvirudava();
  const Rigdata& r = rig_active();
  // Each head has three words here, so + 3 is head 2's x and + 6 below is head 3's. Reference
  // points run three words to a point, which puts head 1's B at + 3 and + 4.
  EXPECT_NEAR(r.f32(mhrig::kHeadPosition + 3), 10.0, 1e-3);
  EXPECT_NEAR(r.f32(mhrig::kPanOffset + 1), 50.0, 1e-3);
  EXPECT_NEAR(r.f32(mhrig::kRefPoints + 3), 5.0, 1e-3) << "head 1's point B";
  EXPECT_NEAR(r.f32(mhrig::kRefPoints + 4), 4.0, 1e-3);
  EXPECT_TRUE(is_blank_value(r.f32(mhrig::kHeadPosition + 6))) << "head 3 has no readings";
  EXPECT_TRUE(is_blank_value(r.f32(mhrig::kFieldTranslation))) << "no field";
}

TEST_F(MultiHead, UnusableReadingsAreRefusedWithTheirReasonAndTheHeadIsUnchanged) {
  struct Case {
    const char* name;
    void (*spoil)(MvirudavaData&);
    const char* error;
  };
  const std::vector<Case> cases{
      {"no length", [](MvirudavaData& d) { d.length_ab = blank_float(); }, "Positive and non blank Length A to B required"},
      {"point C length", [](MvirudavaData& d) { d.use_point_c = 1; }, "Positive and non blank Length B to C required"},
      {"no pan", [](MvirudavaData& d) { d.pan_reading[0][1] = blank_float(); },
       "Valid Pan values needed for all active points - head 1"},
      {"level tilt", [](MvirudavaData& d) { d.tilt_reading[0][0] = 0.0f; },
       "Valid negative tilt values needed for both the A & B corners of the triangle - head 1"},
      {"one line of sight",
       [](MvirudavaData& d) {
         // With both readings equal the angle between the two lines of sight is zero, and the
         // known length A to B cannot fix any distance.
         d.pan_reading[0][1] = d.pan_reading[0][0];
         d.tilt_reading[0][1] = d.tilt_reading[0][0];
       },
       "The readings of head 1 at points A and B see one line - not a triangle"},
  };
  for (const Case& c : cases) {
    // Each round surveys afresh, since the case before may have spoiled the readings or the
    // length. The survey does not touch use_point_c, so that is put back by hand, and the position
    // 7 is a mark that a refused calculation must leave.
    survey_two_heads();
    MvirudavaData& d = mvirudava_data();
    d.use_point_c = 0;
    d.head_position[0] = {7.0f, 7.0f, 7.0f};
    c.spoil(d);
    messages.shown.clear();
    EXPECT_FALSE(calc_head_triangle(0, true)) << c.name;
    EXPECT_TRUE(messages.has(std::string("error:") + c.error)) << c.name;
    EXPECT_EQ(d.head_position[0][2], 7.0f) << c.name;
    EXPECT_TRUE(std::isfinite(d.head_position[0][0])) << c.name;
  }
  // Heads typed in are taken as they are, without a word.
  MvirudavaData& d = mvirudava_data();
  d.head_mode = 1;
  d.length_ab = blank_float();
  messages.shown.clear();
  EXPECT_TRUE(calc_head_triangle(0, true));
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(MultiHead, PanOffsetsWrapIntoOneTurn) {
  // A whole turn is added or taken off: 190 - 360 is -170 and -185 + 360 is 175. Both ends of the
  // range stay as they are, so 180 and -180 are not folded into one another.
  const std::vector<std::pair<float, float>> cases{{190, -170}, {-185, 175}, {180, 180}, {-180, -180}, {45, 45}};
  for (const auto& [in, out] : cases) EXPECT_EQ(wrap_pan_offset(in), out) << in;
}

TEST_F(MultiHead, TheFieldFollowsItsDefinitionMode) {
  struct Case {
    const char* name;
    int mode, type, flip, flip_diagonal;
    double rotation;  // A-B runs at 90 degrees: head 1's B is straight "up" from A
  };
  // A-B runs at 90 degrees, and each row gives the turn from there. Half way takes off 90 and ends
  // at 0; the flipped goal-to-goal field gains 180, and 270 is written as -90; baseball takes off
  // 135 and ends at -45. The diagonal flip changes the sign of the tennis angle: 114.775 against
  // 65.225. Basketball has no diagonal, so the bearing of A-B is left as it is.
  const std::vector<Case> cases{
      {"half way", 1, 1, 0, 0, 0.0},
      {"goal to goal flipped", 2, 1, 1, 0, -90.0},
      {"tennis diagonal", 3, 2, 0, 0, 90.0 + 24.775},
      {"tennis diagonal other way", 3, 2, 0, 1, 90.0 - 24.775},
      {"soccer diagonal", 3, 1, 0, 0, 90.0 + 45.573},
      {"basketball diagonal", 3, 3, 0, 0, 90.0},
      {"racetrack", 0, 6, 0, 0, 180.0},
      {"baseball", 1, 4, 0, 0, -45.0},
  };
  for (const Case& c : cases) {
    MvirudavaData& d = mvirudava_data();
    d.head_mode = 1;  // points entered directly
    d.head_needs_calc.fill(0);
    d.ref_points[0][0] = {2.0f, 1.0f, 0.0f};
    d.ref_points[0][1] = {2.0f, 5.0f, 0.0f};
    d.field_mode = c.mode;
    d.field_type = c.type;
    d.flip_field = c.flip;
    d.flip_diagonal = c.flip_diagonal;
    d.field_needs_calc = 1;
    messages.shown.clear();
    calc_field(false);
    EXPECT_NEAR(d.field_rotation, c.rotation, 1e-3) << c.name;
    EXPECT_EQ(d.field_needs_calc, 0) << c.name;
    EXPECT_NEAR(rig_active().f32(mhrig::kFieldRotation), c.rotation, 1e-3) << c.name;
  }
  EXPECT_TRUE(log.has("No valid field defined for a diagonal A-B setup 3"));
  // The racetrack asked for its own mode once.
  EXPECT_EQ(mvirudava_data().field_mode, 1);
  MvirudavaData& d = mvirudava_data();
  d.field_type = 6;
  d.field_mode = 0;
  messages.shown.clear();
  calc_field(false);
  EXPECT_EQ(messages.count("inform:Racetrack definition only supports"), 1);
  calc_field(false);
  EXPECT_EQ(messages.count("inform:Racetrack definition only supports"), 1);
  // The origin's y is that of point A, 1, and not the 3 of the middle of A-B.
  EXPECT_EQ(d.field_translation[1], 1.0f);

  // Half way with A-B at exactly 45 degrees turns back by 90.
  d.field_type = 1;
  d.field_mode = 1;
  d.ref_points[0][1] = {6.0f, 5.0f, 0.0f};
  calc_field(false);
  EXPECT_NEAR(d.field_rotation, -45.0, 1e-4);
}

TEST_F(MultiHead, TheTrackRunsThroughItsPointsAndABadTrackKeepsTheLastOne) {
  MvirudavaData& d = mvirudava_data();
  d.head_mode = 1;
  d.head_needs_calc.fill(0);
  d.ref_points[0][0] = {1.0f, 2.0f, 0.0f};
  d.ref_points[0][1] = {1.0f, 9.0f, 0.0f};  // A-B points along y
  d.straight_length = 20.0f;
  d.curve_radius = 5.0f;
  d.track_width = 10.0f;
  d.path_width = 0.0f;  // not blank: the track runs at rotation 0
  calc_oval_track();
  ASSERT_NE(track_curve(0), nullptr);
  ASSERT_NE(track_curve(1), nullptr);
  // One quarter turn of a bend: with radius 5 the root is 10, so q is about 7.854, which equals 5
  // times pi / 2. A lap is two straights and four quarters, about 71.416, and the first straight
  // ends at the share t1 = 20 / 71.416, about 0.28.
  const double q = (3.14159274 / 4) * std::sqrt((100.0 + 100.0) * 0.5);
  const double t1 = 20.0 / (40.0 + 4 * q);
  const root::cseg* cache = nullptr;
  EXPECT_NEAR(root::cseg_sample(track_curve(0), &cache, 0.0f).position, 1.0, 1e-3);
  // The segment pointer is cleared before each sample, so that a segment of one curve is never
  // handed to a sample of the other.
  cache = nullptr;
  EXPECT_NEAR(root::cseg_sample(track_curve(0), &cache, static_cast<float>(t1)).position, 21.0, 1e-2)
      << "the straight runs along x";
  cache = nullptr;
  EXPECT_NEAR(root::cseg_sample(track_curve(1), &cache, static_cast<float>(t1)).position, 2.0, 1e-2);
  const root::cseg* kept = track_curve(0);

  d.straight_length = 0.0f;
  calc_oval_track();
  EXPECT_EQ(track_curve(0), kept) << "two points at one parameter: the last track stays";
  d.straight_length = 20.0f;
  d.track_type = 1;
  messages.shown.clear();
  calc_oval_track();
  EXPECT_TRUE(messages.has("error:Only the Oblique Straight Oval Track (Oval) is currently supported"));
  EXPECT_EQ(track_curve(0), kept);
}

// ---- Head control ----

TEST_F(MultiHead, LookAtHeadPointsTheCurrentHeadAtTheOtherOne) {
  survey_two_heads();
  MvirudavaData& d = mvirudava_data();
  d.current_head = 0;
  // The working copy stands for the current head, so head 1's readings go in there as well as in
  // the record.
  mvirudava_state().working.pan = d.pan_reading[0];
  mvirudava_state().working.tilt = d.tilt_reading[0];
  EXPECT_EQ(multihead::look_at_head(1), 0);
  ASSERT_EQ(gotos, 1);
  const std::vector<float> t = targets_by_axis();
  // The bearing from (0, 0) to (10, -3) is about -16.70 degrees; less the offset of -30 the pan
  // goes to 13.30. Head 2 is 1 lower at a distance of about 10.44, so the tilt goes to about
  // -5.47.
  EXPECT_NEAR(t[0], deg(std::atan2(-3.0, 10.0)) + 30.0, 1e-3) << "head 1's pan, less its offset";
  EXPECT_NEAR(t[1], deg(std::atan2(-1.0, std::hypot(10.0, 3.0))), 1e-3);
  EXPECT_TRUE(is_blank_value(t[2])) << "every other axis stays";
  EXPECT_TRUE(is_blank_value(t[5]));

  EXPECT_EQ(multihead::look_at_head(0), 2);
  EXPECT_TRUE(messages.has("error:The head you selected is the current head"));
  EXPECT_EQ(multihead::look_at_head(4), 2) << "head 5 has no axes";
  EXPECT_EQ(multihead::look_at_head(-1), 2);
  EXPECT_EQ(multihead::look_at_head(8), 2);
  // A head with no readings: the targeted head's text and no go-to.
  messages.shown.clear();
  // The go-to above left the job armed, and a further one would be refused for that. With the
  // status back at 0 the missing readings are what stops it.
  runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
  EXPECT_EQ(multihead::look_at_head(2), 0);
  EXPECT_TRUE(messages.has("error:The targeted head did not calculate."));
  EXPECT_EQ(gotos, 1);
}

TEST_F(MultiHead, AllGotoSendsEveryHeadToItsOwnReadingAndStoreReadsTheCurrentHead) {
  survey_two_heads();
  MvirudavaData& d = mvirudava_data();
  // Index 1 is point B, so pan and tilt of each surveyed head come from the second entry of its
  // readings. They are sent as they stand, hence the exact comparison.
  ASSERT_TRUE(multihead::goto_scaling_position(1));
  std::vector<float> t = targets_by_axis();
  EXPECT_EQ(t[0], d.pan_reading[0][1]);
  EXPECT_EQ(t[1], d.tilt_reading[0][1]);
  EXPECT_EQ(t[2], d.pan_reading[1][1]);
  EXPECT_EQ(t[3], d.tilt_reading[1][1]);
  EXPECT_TRUE(is_blank_value(t[4])) << "head 3 has no readings";
  EXPECT_FALSE(multihead::goto_scaling_position(3));

  // Refused while a run is armed, like every go-to start.
  EXPECT_EQ(runcontrol::job_i(runcontrol::jobf::kStatus), 1);
  messages.shown.clear();
  EXPECT_FALSE(multihead::goto_head_position(0));
  EXPECT_TRUE(messages.has("error: Illegal runstate for going to a position "));

  // Heads run from 0 to 7; a number outside is refused and the master head in the rig stays 0.
  EXPECT_EQ(multihead::set_master_head(8), 2);
  EXPECT_EQ(multihead::set_master_head(-1), 2);
  EXPECT_EQ(rig_active().i32(rig::kMasterHead), 0);
}

}  // namespace
}  // namespace tavix::setup
