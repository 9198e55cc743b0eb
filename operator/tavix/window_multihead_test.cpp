// The multi-head rig in the real operator program on either road, with the
// demo rig's dummy axes: heads 1 and 2 on axes 0, 1 and 2, 3 ("KineModel"
// MVIRUDAVA), their readings in the data file "VesquinFile" names. The
// start-up reads the file and places the heads from it: "Look At" head 2
// from head 1 aims head 1's axes at where the file's readings put head 2.
// On "Vesquin Setup" new readings typed for head 2 and applied place it
// where the test's triangle says; "Save Setup" writes that into a file an
// outside reader takes apart by its offsets; "Look At" head 1 from head 2
// aims head 2's axes along the new line. On a Keldrun the controller's pose
// (the master head's place) is asked from outside once the program is gone.

#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/blank.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "common/rigdata.h"
#include "operator/storage/dbf_files.h"
#include "operator/tavix/keldrun_pose_test_support.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"
// After the project headers (Qt keywords).
#include "root/keldrun/host_client.h"
#include "operator/tavix/screen_grab_test_support.h"

namespace tavix {
namespace {

using std::chrono::seconds;
using tavix::testing::ProgramWindowTest;
using tavix::testing::Road;
using tavix::testing::wait_until;
using namespace tavix::testing::run_state;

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

// A head at (x, y) and height h whose pan reads 0 along bearing `zero`
// (degrees from head 1's x axis), looking at ground point (px, py).
struct Head {
  double x, y, h, zero;
};
struct Reading {
  double pan, tilt;
};
Reading reading(const Head& k, double px, double py) {
  const double dx = px - k.x, dy = py - k.y;
  return {deg(std::atan2(dy, dx)) - k.zero, -deg(std::atan(k.h / std::hypot(dx, dy)))};
}
// The triangle's A and B; head 1 stands over the origin, A on its x axis.
constexpr double kAx = 5, kAy = 0, kBx = 5, kBy = 4;
constexpr Head kHead1{0, 0, 3, -30};
constexpr Head kHead2InFile{10, -3, 2, 50};
constexpr Head kHead2Typed{8, 6, 2.5, -150};

// The multi-head data file: its header, then the record with the A-B length
// and heads 1 and 2's readings at A and B; every other reading blank.
std::string data_file() {
  std::string bytes = "  VOSTELLANDER MOTION CONTROL MVIRUDAVA DATA FILE ";
  bytes.push_back('\0');
  std::string rec(1250, '\0');
  const auto put = [&](std::size_t at, float v) { store_f32le(reinterpret_cast<std::uint8_t*>(rec.data()) + at, v); };
  for (std::size_t h = 0; h < 8; ++h) {
    for (std::size_t p = 0; p < 3; ++p) {
      put(96 + 12 * h + 4 * p, blank_float());
      put(192 + 12 * h + 4 * p, blank_float());
    }
  }
  put(380, 4.0f);  // A-B
  const std::array<Head, 2> heads{kHead1, kHead2InFile};
  for (std::size_t h = 0; h < 2; ++h) {
    const Reading a = reading(heads[h], kAx, kAy), b = reading(heads[h], kBx, kBy);
    put(96 + 12 * h, static_cast<float>(a.pan));
    put(96 + 12 * h + 4, static_cast<float>(b.pan));
    put(192 + 12 * h, static_cast<float>(a.tilt));
    put(192 + 12 * h + 4, static_cast<float>(b.tilt));
  }
  return bytes + rec;
}

// Where head `from` must point (pan and tilt axis positions) to look at head `to`.
Reading look_at(const Head& from, const Head& to) {
  const double dx = to.x - from.x, dy = to.y - from.y;
  return {deg(std::atan2(dy, dx)) - from.zero, deg(std::atan2(to.h - from.h, std::hypot(dx, dy)))};
}

class WindowMultiHead : public ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepare_home(""));
    const auto file = home_ / "heads.dat";
    tavix::testing::write_file(file, data_file());
    ASSERT_EQ(storage::write_kine_dbf(home_ / "configs", two_heads()), 1);
    // Run states reach the log from Debug 8 on.
    add_settings("*Debug: 21\n*TargetTracking: TRUE\n*KineModel: MVIRUDAVA\n*VesquinFile: " + file.string() + "\n");
  }

  // Setups menu from its foot (Up wraps round): the two network reboots,
  // the two network resets, Diagnose Axis Comms, Default
  // Setups, Email, Unzip, Zip, Rig Limits Info, Axis Safety, Limits Test,
  // Serial Devices, Miscellaneous, Vesquin.
  void open_page() {
    x_.focus(main_);
    x_.key("alt+s");
    for (int i = 0; i < 15; ++i) x_.key("Up");
    x_.key("Return");
    page_ = x_.window("^Vesquin Setup$");
    if (page_.empty()) tavix::testing::grab_for_review(x_.display(), "vesquin_missing.png");
    ASSERT_FALSE(page_.empty()) << context();
    int wx = 0, wy = 0;
    ASSERT_EQ(std::sscanf(x_.xdo("getwindowgeometry --shell " + page_).c_str(),
                          "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &wx, &wy, &width_, &height_),
              4);
    // Head 1 current: 26 rows of one and a half row heights and half a row.
    for (int h = 10; h < 80 && row_ == 0; ++h) {
      if (39 * h + h / 2 == height_) row_ = h;
    }
    ASSERT_NE(row_, 0) << height_;
  }
  // The centre of the Setup tab's cell in `column` (of four) and `row`.
  std::array<int, 2> cell(int column, int row) const {
    const int col = (width_ - 8) / 4;
    const int top = 3 * row_ + row_ / 2 + kTabRow + 2;
    return {4 + column * col + col / 2, top + row * row_ * 3 / 2 + row_ / 2 + (row_ + 2) / 2};
  }
  void click_cell(int column, int row) {
    const auto p = cell(column, row);
    x_.click_in(page_, p[0], p[1]);
  }
  // A choice list of the two right-hand columns: `keys` moves its choice.
  void choose(int row, const std::string& keys) {
    click_cell(3, row);
    x_.key(keys);
    x_.key("Return");
  }
  void type_cell(int column, int row, double value) {
    click_cell(column, row);
    // Everything selected, then typed over (a minus only leads a fresh entry).
    x_.key("ctrl+a");
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    x_.type(text);
    x_.key("Return");
  }
  // A button of the page's top rows: Apply (row 0) or Save Setup (row 1), column 0.
  void click_top(int row) {
    const int col = width_ / 3;
    x_.click_in(page_, col / 2, row == 0 ? row_ + 1 : 2 * row_ + row_ / 2 + 1);
  }
  // A go-to planned waits for the run bar's GOTO; pressed, the rig goes and stops.
  void wait_goto(std::size_t from) {
    ASSERT_TRUE(tavix::testing::wait_run_state([this] { return states(); }, kReadyToGoto, from))
        << tavix::testing::states_text(states()) << "\n" << context();
    // F5, the run bar's GOTO (the page lies over the bar).
    x_.focus(main_);
    x_.key("F5");
    ASSERT_TRUE(tavix::testing::wait_run_state([this] { return states(); }, kGoingTo, from, true))
        << tavix::testing::states_text(states()) << "\n" << context();
  }
  // The controller's camera position (the master head's place), asked of
  // the Keldrun once the program is gone; the Keldrun then ends.
  std::array<float, 3> keldrun_pose_and_end() {
    std::array<float, 3> pose{};
    tavix::testing::keldrun_pose_after_program(x_, mailboxes(), pose);
    return pose;
  }

  // The tab row's height on this screen.
  static constexpr int kTabRow = 24;
  std::string page_;
  int width_ = 0, height_ = 0, row_ = 0;
};

TEST_P(WindowMultiHead, TheFileAndTheReadingsTypedPlaceTheHeadsThatLookAtEachOther) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  EXPECT_NE(log().find("Read in full vesquin structure 1250 bytes of 1250"), std::string::npos) << log();
  ASSERT_NO_FATAL_FAILURE(open_job("demo.job"));
  // The kinematics download reminds that the demo's axes are not of the
  // target-tracking type: closed.
  for (const std::string& e : x_.windows("^Error$")) EXPECT_TRUE(x_.close_window(e));
  EXPECT_TRUE(wait_until([&] { return x_.windows("^Error$").empty(); }, seconds(20))) << context();
  ASSERT_NO_FATAL_FAILURE(open_page());
  const std::size_t errors = x_.windows("^Error$").size();
  tavix::testing::grab_for_review(x_.display(), "vesquin_setup.png");

  // Head 1 (shown first) looks at head 2 where the file put it.
  std::size_t from = states().size();
  ASSERT_NO_FATAL_FAILURE(choose(1, "Down"));
  ASSERT_NO_FATAL_FAILURE(wait_goto(from));

  // Head 2's readings typed: Pan A, Pan B, Tilt A, Tilt B; then Apply.
  ASSERT_NO_FATAL_FAILURE(choose(0, "Down"));
  const Reading a = reading(kHead2Typed, kAx, kAy), b = reading(kHead2Typed, kBx, kBy);
  type_cell(2, 4, a.pan);
  type_cell(3, 4, b.pan);
  type_cell(2, 5, a.tilt);
  type_cell(3, 5, b.tilt);
  tavix::testing::grab_for_review(x_.display(), "vesquin_typed.png");
  click_top(0);

  // Save Setup into the jobs folder; read back from outside by its offsets.
  click_top(1);
  const std::string dialog = x_.window("^Save As$");
  ASSERT_FALSE(dialog.empty()) << context();
  x_.focus(dialog);
  x_.type("saved");
  x_.key("Return");
  const auto saved = home_ / "jobs" / "saved.dat";
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(saved) && std::filesystem::file_size(saved) == 1301u; },
                         seconds(20)))
      << context();
  const auto py = dir_.path() / "reader.py";
  std::ofstream(py) << "import struct, sys\n"
                       "b = open(sys.argv[1], 'rb').read()\n"
                       "assert b[:51] == b'  VOSTELLANDER MOTION CONTROL MVIRUDAVA DATA FILE \\0'\n"
                       "r = b[51:]\n"
                       "assert len(r) == 1250\n"
                       "print(' '.join('%.3f' % v for v in struct.unpack_from('<6f', r, 0)))\n"
                       "print(struct.unpack_from('<8h', r, 320)[:3], struct.unpack_from('<2h', r, 336), "
                       "struct.unpack_from('<2h', r, 352))\n";
  FILE* pipe = ::popen(("python3 '" + py.string() + "' '" + saved.string() + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  ASSERT_EQ(::pclose(pipe), 0) << out;
  std::array<float, 6> heads{};
  char axes[64] = {};
  ASSERT_EQ(std::sscanf(out.c_str(), "%f %f %f %f %f %f %63[^\n]", &heads[0], &heads[1], &heads[2], &heads[3],
                        &heads[4], &heads[5], axes),
            7)
      << out;
  const std::array<float, 6> expected{0.0f, 0.0f, 3.0f, 8.0f, 6.0f, 2.5f};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(heads[i], expected[i], 5e-3f) << i << "\n" << out;
  // Head valid, pan and tilt axes: from the kinematics record.
  EXPECT_STREQ(axes, "(1, 1, 0) (0, 2) (1, 3)");

  // Head 2 (now shown) looks at head 1 along the new line.
  from = states().size();
  ASSERT_NO_FATAL_FAILURE(choose(1, "Up"));
  ASSERT_NO_FATAL_FAILURE(wait_goto(from));
  EXPECT_EQ(x_.windows("^Error$").size(), errors) << context();

  // The page closed by its close box: the editor under it takes the rig's positions.
  ASSERT_TRUE(x_.close_window(page_));
  ASSERT_TRUE(wait_until([&] { return x_.windows("^Vesquin Setup$").empty(); }, seconds(20))) << context();
  const auto lines =
      tavix::testing::save_with_rig_positions(x_, main_, home_, "looked.job", [this] { return context(); }).lines;
  ASSERT_FALSE(lines.empty()) << context();
  const std::vector<float>& at = lines.front().pos;
  ASSERT_EQ(at.size(), 8u);
  const Reading first = look_at(kHead1, kHead2InFile);
  const Reading second = look_at(kHead2Typed, kHead1);
  EXPECT_NEAR(at[0], first.pan, 2e-2);
  EXPECT_NEAR(at[1], first.tilt, 2e-2);
  EXPECT_NEAR(at[2], second.pan, 2e-2);
  EXPECT_NEAR(at[3], second.tilt, 2e-2);

  if (GetParam() == Road::KeldrunProcess) {
    // Apply sent the record with head 2 the master: the controller's camera is head 2.
    const std::array<float, 3> pose = keldrun_pose_and_end();
    if (HasFatalFailure()) return;
    EXPECT_NEAR(pose[0], 8.0f, 5e-3f);
    EXPECT_NEAR(pose[1], 6.0f, 5e-3f);
    EXPECT_NEAR(pose[2], 2.5f, 5e-3f);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowMultiHead, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
}  // namespace tavix
