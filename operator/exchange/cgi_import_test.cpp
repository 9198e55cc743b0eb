/*
 * Checks the import of motion files from text through to the waypoints and curves of an in-memory
 * move. Tests build a small file as a string, set options in CGIdata, call read_cgi_move and then
 * inspect the MemoryMove that received the result. The shared fixture supplies the file builder,
 * and a pair of helpers that fill the move with known values and later check that a refused import
 * left them standing. Smaller tests call the frame filter, the mimic grouping and the
 * extrapolation directly. The last test goes through import_cgi_file, which finds the file in a
 * folder.
 */
#include "operator/exchange/cgi_import.h"

#include <gtest/gtest.h>

#include <map>

#include "operator/exchange/cgi_test_support.h"
#include "testing/temp_dir.h"

namespace tavix::exchange {
namespace {

using test::MemoryMove;

// GoogleTest builds a new fixture for each test, so options and moves never carry over between
// tests. Within one test they do, which is why several tests reset an option or clear the boxes
// between cases.
struct CgiImport : ::testing::Test {
  CgiImport() {
    cgi.set_i32(CGIdata::kReadGranularity, 1);
    cgi.set_i32(CGIdata::kMasterAxes, 1);
    move.flags[1] = 1;  // follow focus
  }
  // A frame-numbered CARTS_RAW file with one line per frame.
  static std::string frames(const std::vector<float>& times) {
    // The header takes three lines, so frame k of the list, counted from 0, stands on file line k
    // + 4. The refusal tests depend on this when they expect a line number in the message.
    std::string s = "DATA_TYPE CARTS_RAW\nPOINTS " + std::to_string(times.size()) + " SPEED 30 TIME 1\n";
    s += "Frame XV YV ZV XT YT ZT ROLL Lift\n";
    for (float t : times) {
      char buf[128];
      // The time is written twice, as the frame and as XV. A test can thus tell the waypoint's
      // time, which is rounded, from the camera value, which is not.
      std::snprintf(buf, sizeof buf, "%g, %g, 2, 3, 4, 5, 6, 0.5, 7\n", static_cast<double>(t), static_cast<double>(t));
      s += buf;
    }
    return s;
  }
  std::vector<float> times() const {
    std::vector<float> out;
    for (const test::Point& p : move.points) out.push_back(p.time);
    return out;
  }
  // A move that an import must leave alone when it fails.
  void existing_move() {
    // The values differ from anything the imports here would produce: two points with times 0 and
    // 99, and a rate of 48. A partly applied import therefore shows up in expect_existing_move.
    move.points.assign(2, test::Point{});
    move.points[1].time = 99;
    move.flags[2] = 7;
    move.fps = 48;
  }
  void expect_existing_move() {
    EXPECT_EQ(times(), (std::vector<float>{0, 99}));
    EXPECT_EQ(move.flags[2], 7);
    EXPECT_EQ(move.fps, 48.0f);
  }

  test::LogLines log;
  CGIdata cgi;
  MemoryMove move;
};

TEST_F(CgiImport, WaypointsTakeTheLinesValuesAndFlags) {
  cgi.set_i32(CGIdata::kSetSpeed, 1);
  ASSERT_EQ(read_cgi_move(frames({-2.5f, 3.5f, 7}), cgi, move), 1) << log.text;
  // Halves round away from zero for camera files: -2.5 becomes -3 and 3.5 becomes 4. The camera X
  // of the same line stays at -2.5.
  EXPECT_EQ(times(), (std::vector<float>{-3, 4, 7}));
  const test::Point& p = move.points[0];
  EXPECT_EQ(p.carts[0], -2.5f);
  EXPECT_EQ(p.carts[5], 6.0f);
  EXPECT_EQ(p.roll, 0.5f);
  EXPECT_EQ(p.axes[1], 7.0f);
  // The file has no column for axis 0, so its value must stay blank; a zero here would be a real
  // position.
  EXPECT_TRUE(is_blank_value(p.axes[0]));
  EXPECT_EQ(move.fps, 30.0f);
  EXPECT_EQ(move.flags[2], 2);  // roll present
  EXPECT_EQ(move.flags[0], 1);  // tracking on
  EXPECT_EQ(cgi.i32(CGIdata::kPoints), 3);
  EXPECT_EQ(move.boxes.back(), "I:File imported successfully");
}

TEST_F(CgiImport, SpeedZeroLeavesTheFrameRate) {
  cgi.set_i32(CGIdata::kSetSpeed, 1);
  std::string f = frames({0, 1});
  // Only the speed changes, so the expected rate of 25 cannot have come from the file, even with
  // kSetSpeed on.
  f.replace(f.find("SPEED 30"), 8, "SPEED 0");
  ASSERT_EQ(read_cgi_move(f, cgi, move), 1);
  EXPECT_EQ(move.fps, 25.0f);
}

TEST_F(CgiImport, GranularityAndFrameFilters) {
  cgi.set_i32(CGIdata::kReadGranularity, 2);
  ASSERT_EQ(read_cgi_move(frames({0, 1, 2}), cgi, move), 1);
  EXPECT_EQ(times(), (std::vector<float>{0, 2}));
  // Granularity goes back to 1 so that the frame list alone decides which lines are kept below.
  cgi.set_i32(CGIdata::kReadGranularity, 1);

  std::vector<float> t;
  for (int i = 0; i < 30; ++i) t.push_back(static_cast<float>(i) + 0.25f);
  ASSERT_EQ(read_cgi_move(frames(t), cgi, move, {0, 10, 20}), 1);
  EXPECT_EQ(times(), (std::vector<float>{0, 10, 20}));

  testing::TempDir dir;
  struct Case {
    std::string file;
    std::vector<long> list;
  };
  // The second list ends where 0 follows 20, keeping 10 and 20, while 5 after 10 leaves an empty
  // list. Comment lines and empty lines are passed over.
  for (const Case& c : {Case{"0\n10\n20\n", {0, 10, 20}}, Case{"10\n20\n0\n", {10, 20}}, Case{"10\n5\n20\n", {}},
                        Case{"# frames\n1\n\n2\n", {1, 2}}}) {
    testing::write_file(dir.file("filter.txt"), c.file);
    EXPECT_EQ(read_frame_filter(dir.file("filter.txt"), move), c.list) << c.file;
  }
  EXPECT_TRUE(read_frame_filter(dir.file("absent.txt"), move).empty());
  EXPECT_NE(log.text.find("Cannot open waypoints input file"), std::string::npos);
}

TEST_F(CgiImport, MimicGroupsAndTheirExtrapolation) {
  struct Case {
    int count, granularity;
    std::vector<std::vector<int>> groups;  // each group's first point and the lines it reads
  };
  // Neighbouring groups share a line, so the curves join: 0 to 3 is followed by 3 to 6. With
  // granularity 2 the first group reads 0, 1, 3, 5 and the next starts at 5. A single line, or two
  // lines at granularity 3, gives no group.
  for (const Case& c : {Case{9, 1, {{0, 1, 2, 3}, {3, 4, 5, 6}, {6, 7, 8}}}, Case{9, 2, {{0, 1, 3, 5}, {5, 7}}},
                        Case{4, 1, {{0, 1, 2, 3}}}, Case{1, 1, {}}, Case{2, 3, {}}}) {
    std::vector<std::vector<int>> got;
    for (const MimicGroup& g : mimic_groups(c.count, c.granularity))
      got.emplace_back(g.lines.begin(), g.lines.begin() + g.read + 1);
    EXPECT_EQ(got, c.groups) << c.count << " lines, granularity " << c.granularity;
  }
  // Squares keep a constant second difference; two known points go on straight.
  std::array<float, 4> t = {0, 1, 2, 0}, v = {0, 1, 4, 0};
  // The differences 1 and 3 grow by 2, so the next one is 5 and the value 4 + 5 = 9.
  extrapolate_group(t, v, 2);
  EXPECT_EQ(t[3], 3.0f);
  EXPECT_EQ(v[3], 9.0f);
  t = {0, 0.5f, 0, 0};
  v = {1, 3, 0, 0};
  extrapolate_group(t, v, 1);
  EXPECT_EQ(t, (std::array<float, 4>{0, 0.5f, 1, 1.5f}));
  EXPECT_EQ(v, (std::array<float, 4>{1, 3, 5, 7}));
  // A blank among the known points must spread to the extrapolated ones instead of being used as a
  // number.
  v = {1, blank_float(), 0, 0};
  extrapolate_group(t, v, 1);
  EXPECT_TRUE(is_blank_value(v[2]) && is_blank_value(v[3]));
}

TEST_F(CgiImport, NineLinesAsMimicCurves) {
  cgi.set_i32(CGIdata::kImportAsMimic, 1);
  cgi.set_i32(CGIdata::kMimicGranularity, 1);
  std::string f = "DATA_TYPE CARTS_RAW\nPOINTS 9 SPEED 25\nFrame XV YV ZV XT YT ZT Lift\n";
  // Camera X is the square of the frame and Lift is the frame itself, so the expected coefficients
  // can be worked out by hand. The other columns are constant.
  for (int i = 0; i < 9; ++i) f += std::to_string(i) + " " + std::to_string(i * i) + " 0 1 5 0 1 " + std::to_string(i) + "\n";
  ASSERT_EQ(read_cgi_move(f, cgi, move), 1) << log.text;
  // As curves, the nine lines leave only the first and last as waypoints; the shape between them
  // is held by the segments.
  ASSERT_EQ(times(), (std::vector<float>{0, 8}));
  EXPECT_EQ(move.points[0].carts[0], 0.0f);
  EXPECT_EQ(move.points[1].carts[0], 64.0f);
  EXPECT_EQ(move.points[1].axes[1], 8.0f);
  // Camera and target (tracking by target points) and Lift: three groups each.
  ASSERT_EQ(move.segments.size(), 7u * 3u);
  std::map<int, std::vector<CubicSegment>> by_curve;
  for (const auto& [curve, seg] : move.segments) by_curve[curve].push_back(seg);
  ASSERT_EQ(by_curve.size(), 7u);
  // Camera X over frames 6, 7, 8 and one extrapolated: (6 + 8u)^2 on the
  // move's 0..1 curve time.
  const CubicSegment& x3 = by_curve[256][2];
  EXPECT_FLOAT_EQ(x3.start, 0.75f);
  EXPECT_FLOAT_EQ(x3.end, 9.0f / 8.0f);
  EXPECT_NEAR(x3.c[0], 36.0f, 1e-3f);
  EXPECT_NEAR(x3.c[1], 96.0f, 1e-2f);
  EXPECT_NEAR(x3.c[2], 64.0f, 1e-2f);
  EXPECT_NEAR(x3.c[3], 0.0f, 1e-2f);
  // Lift in display units (its scale is 2): 4 a move.
  EXPECT_NEAR(by_curve[1][0].c[1], 4.0f, 1e-4f);
  EXPECT_EQ(move.mimic_states, (std::vector<std::pair<int, int>>{{256, 3}, {257, 3}, {258, 3}, {259, 3}, {260, 3}, {261, 3}, {1, 3}}));

  // Axis positions as mimic curves: the same groups, and a failing segment puts the move back.
  const std::string axes = "DATA_TYPE AXES_RAW\nPOINTS 9\nFrame Track\n0 0\n1 1\n2 2\n3 3\n4 4\n5 5\n6 6\n7 7\n8 8\n";
  ASSERT_EQ(read_cgi_move(axes, cgi, move), 1) << log.text;
  ASSERT_EQ(move.segments.size(), 3u);
  // Track rises by 8 over the move, and curve time runs from 0 to 1, so the slope is 8.
  EXPECT_NEAR(move.segments[2].second.c[1], 8.0f, 1e-3f);
  EXPECT_EQ(move.points[1].axes[0], 8.0f);
  EXPECT_EQ(move.points[1].target, 4.0f);
  existing_move();
  move.fail_segment = 2;
  EXPECT_EQ(read_cgi_move(axes, cgi, move), 0);
  expect_existing_move();
}

TEST_F(CgiImport, AxisFilesSetAxesAndTargets) {
  // The blanks before commas and the commas at line ends are deliberate: neither may shift a
  // column.
  const std::string f = "DATA_TYPE AXES_RAW\nPOINTS 2\nFrame Track Pan\n0.5 , 1.0, 2.0,\n10 , 3.0, 4.0,\n";
  ASSERT_EQ(read_cgi_move(f, cgi, move), 1) << log.text;
  EXPECT_EQ(times(), (std::vector<float>{0.5f, 10}));  // axis times are not rounded
  EXPECT_EQ(move.points[1].axes[0], 3.0f);
  EXPECT_EQ(move.points[1].axes[2], 4.0f);
  EXPECT_EQ(move.points[1].target, 4.0f);
}

// Each refusal is shown in the box its kind calls for: a file without a
// data-type word is warned of, a count of points below 1 is told, an
// unknown data-type word is an error; each is followed by the invalid
// header error, and the move stays as it was.
TEST_F(CgiImport, HeaderRefusalsAreShownInTheirOwnKindOfBox) {
  struct Case {
    std::string text, first_box;
  };
  for (const Case& c : {Case{"DATA_TYPE\n", "W:This file appears to be an unrecognised format"},
                        Case{"DATA_TYPE CARTS_RAW\nPOINTS 0\nFrame XV\n", "I: Invalid number of\n points in file "},
                        Case{"DATA_TYPE NO_SUCH_WORD\n", "E:Invalid Curve form - check input file "}}) {
    SCOPED_TRACE(c.text);
    existing_move();
    // Emptying the boxes first lets the comparison below prove both the order and the exact number
    // of messages.
    move.boxes.clear();
    EXPECT_EQ(read_cgi_move(c.text, cgi, move), 0);
    expect_existing_move();
    EXPECT_EQ(move.boxes, (std::vector<std::string>{c.first_box, "E:Input file has invalid header "}));
  }
}

TEST_F(CgiImport, RefusalsAndFailuresLeaveTheMoveAsItWas) {
  struct Case {
    std::string text;
    int fail_at_waypoint;
    int stop_after;
  };
  const std::string good = frames({0, 1, 2, 3});
  // The count 2147483647 still passes the header's range check, so this case is refused only when
  // the data lines run out. It also shows that the announced count is not trusted for memory.
  for (const Case& c : {Case{"", -1, -1}, Case{"DATA_TYPE CARTS_RAW\nPOINTS 2147483647\nFrame XV\n0 1\n", -1, -1},
                        Case{"DATA_TYPE CARTS_RAW\nPOINTS 1\nFrame XV\n0 nan\n", -1, -1},
                        Case{good, 3, -1}, Case{good, -1, 1}}) {
    SCOPED_TRACE(c.text.substr(0, 40));
    existing_move();
    move.fail_at_waypoint = c.fail_at_waypoint;
    move.stop_after = c.stop_after;
    move.boxes.clear();
    EXPECT_EQ(read_cgi_move(c.text, cgi, move), 0);
    expect_existing_move();
    ASSERT_FALSE(move.boxes.empty());
    // The cases fail at different stages with different texts, so only the error kind of the last
    // box is compared.
    EXPECT_EQ(move.boxes.back().substr(0, 2), "E:");
  }
  // Both failure switches are turned off so that the refusal below can only come from the
  // translate option.
  move.fail_at_waypoint = -1;
  move.stop_after = -1;
  // Translate to the target needs follow focus: refused before the move changes.
  existing_move();
  move.flags[1] = 0;
  cgi.set_i32(CGIdata::kTranslate, 1);
  EXPECT_EQ(read_cgi_move(good, cgi, move), 0);
  expect_existing_move();
  EXPECT_EQ(move.boxes.back(), "E: Cannot translate to target out of follow focus ");
}

TEST_F(CgiImport, FramesOutOfOrderOrColumnsMatchingNothingAreRefusedNamingTheLine) {
  struct Case {
    std::string text, box;
  };
  const Case cases[] = {
      // Three header lines, then one line a frame: the first 4 is on line 8.
      {frames({0, 1, 2, 5, 4, 4}),
       "E:Frame 4 on line 8 does not come after the frame before it\n The move was not changed - check input file "},
      {frames({0, 1, 1}),
       "E:Frame 1 on line 6 does not come after the frame before it\n The move was not changed - check input file "},
      {"DATA_TYPE CARTS_RAW\nPOINTS 2 SPEED 30 TIME 1\nFrame Dolly Crane\n0, 1, 2\n1, 1, 2\n",
       "E:No column on line 3 of the file matches an axis or camera value of this system\n"
       " The move was not changed - check input file "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    existing_move();
    move.boxes.clear();
    EXPECT_EQ(read_cgi_move(c.text, cgi, move), 0);
    expect_existing_move();
    EXPECT_EQ(move.boxes, (std::vector<std::string>{c.box}));
  }
}

TEST_F(CgiImport, TheFileIsReadFromTheCgiFolder) {
  testing::TempDir dir;
  testing::write_file(dir.file("move.xyz"), frames({0, 1}));
  cgi.set_path("move.xyz");
  EXPECT_EQ(import_cgi_file(cgi, move, dir.path()), 1);
  EXPECT_EQ(move.points.size(), 2u);
  cgi.set_path("absent.xyz");
  EXPECT_EQ(import_cgi_file(cgi, move, dir.path()), 0);
  EXPECT_EQ(move.boxes.back(), "E:Could not open the designated input file");
}

}  // namespace
}  // namespace tavix::exchange
