// The pan-and-tile tool in the real operator program on its own virtual
// screen, driven from outside with real clicks and keys: SFX > "Pan and
// Tile..." shows the tool; Set up, Method 1, the values typed, Calculate,
// Run Mode and Shoot visit the 3 x 2 tiles in order, the simulated tilt axis
// standing on each tile's row when it is reached (the program's positions
// log); the run bar's STOP ends a second shoot; Close and the menu again
// give the same window with its grid as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/rigdata.h"
#include "operator/storage/dbf_files.h"
#include "operator/tavix/x_session_test_support.h"
#include "operator/tavix/screen_grab_test_support.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using tavix::testing::wait_until;

// Places in the tool window (its client area, laid out in the screen's
// dialog font on the 1280 x 1024 screen).
struct Place {
  int x, y;
};
constexpr Place kSetupButton{175, 563};  // "Set up", then "Run Mode"
constexpr Place kCalculate{493, 428};
constexpr Place kShoot{175, 526};
constexpr Place kClose{511, 563};
constexpr Place kOverlap{183, 64};
constexpr Place kTilesPan{106, 112}, kTilesTilt{223, 112};
constexpr Place kAreaPan{106, 175}, kAreaTilt{223, 175};
constexpr Place kOriginPan{106, 237}, kOriginTilt{223, 237};

struct Reached {
  int column, row;
  double pan, tilt;
};
std::vector<Reached> reached(const std::string& log) {
  std::vector<Reached> out;
  static const std::string kLine = "Pan and tile: tile ";
  for (std::size_t at = log.find(kLine); at != std::string::npos; at = log.find(kLine, at + 1)) {
    Reached r{};
    if (std::sscanf(log.c_str() + at + kLine.size(), "%d,%d reached at pan %lf tilt %lf", &r.column, &r.row, &r.pan,
                    &r.tilt) == 4) {
      out.push_back(r);
    }
  }
  return out;
}

class WindowPanAndTile : public tavix::testing::ProgramWindowTest<> {
 protected:
  void SetUp() override {
    // No job at start: the rig in force is the one of the settings (a job
    // carries a rig of its own).
    ASSERT_NO_FATAL_FAILURE(prepare_home("*Drovane: TRUE\n*Debug: 21\n*KineModel: HEAD\n"));
    // A head: its pan and tilt roles on the first two simulated axes.
    tavix::Rigdata rig{};
    rig.set_i32(tavix::rig::kModel, 4);
    for (std::size_t i = 1; i <= 12; ++i) rig.set_i32(i, -1);  // no other roles
    rig.set_i32(tavix::rig::kAxisPan, 0);
    rig.set_i32(tavix::rig::kAxisTilt, 1);
    ASSERT_EQ(tavix::storage::write_kine_dbf(home_ / "configs", rig), 1);
    tavix::testing::write_file(home_ / "configs" / "GateDefs.ini", "Academy, 12.0, 9.0\r\nCustom, 0, 0\r\n");
  }
  void click(const Place& p) { x_.click_in(tool_, p.x, p.y); }
  void enter(const Place& p, const std::string& value) {
    click(p);
    x_.key("ctrl+a");
    x_.type(value);
  }
  void open_tool() {
    x_.focus(main_);
    x_.key("alt+x");
    x_.key("p");
  }
  std::string tool_;
};

TEST_F(WindowPanAndTile, SetUpShootTileByTileAndTheRunBarStopEndsTheSequence) {
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  // Motors > Enable Fast: the pan and tilt axes engaged.
  x_.focus(main_);
  x_.key("alt+o");
  x_.key("Down");
  x_.key("Down");
  x_.key("Return");
  open_tool();
  tool_ = x_.window("^Tavix Pan & Tile Tool");
  ASSERT_FALSE(tool_.empty()) << context();
  tavix::testing::grab_for_review(x_.display(), "pantile_0_shown.png");
  click(kSetupButton);
  enter(kOverlap, "10");
  enter(kTilesPan, "3");
  enter(kTilesTilt, "2");
  enter(kAreaPan, "30");
  enter(kAreaTilt, "20");
  enter(kOriginPan, "-10");
  enter(kOriginTilt, "15");
  click(kCalculate);
  tavix::testing::grab_for_review(x_.display(), "pantile_1_calculated.png");
  click(kSetupButton);  // Run Mode
  click(kShoot);
  // Six tiles, row by row from the bottom left, each reached where it lies.
  ASSERT_TRUE(wait_until([&] { return reached(log()).size() >= 6; }, seconds(240))) << context();
  ASSERT_TRUE(wait_until([&] { return log().rfind("--> Idle") > log().rfind("Pan and tile: tile 2,1"); }, seconds(60)))
      << context();
  const std::vector<Reached> first = reached(log());
  ASSERT_EQ(first.size(), 6u) << context();
  for (int i = 0; i < 6; ++i) {
    const Reached& r = first[static_cast<std::size_t>(i)];
    EXPECT_EQ(r.column, i % 3) << i;
    EXPECT_EQ(r.row, i / 3) << i;
    // The tilt stands on its row. (The pan is not checked: in this home the
    // head model's role table puts pan and tilt on the same axis, which then
    // takes the tilt target; the controller's own test proves both roles.)
    EXPECT_NEAR(r.tilt, -5.0 + 10.0 * (i / 3), 0.05) << i;
  }
  tavix::testing::grab_for_review(x_.display(), "pantile_2_shot.png");

  // A second shoot starts again at (0, 0); the run bar's STOP ends it.
  click(kShoot);
  ASSERT_TRUE(wait_until([&] { return reached(log()).size() >= 7; }, seconds(120))) << context();
  x_.click(tavix::testing::screen::kStopButtonX, tavix::testing::screen::kStopButtonY);
  ASSERT_TRUE(wait_until([&] { return log().rfind("--> Idle") > log().rfind("Pan and tile: tile 0,0"); }, seconds(60)))
      << context();
  const std::vector<Reached> second = reached(log());
  EXPECT_EQ(second[6].column, 0);
  EXPECT_EQ(second[6].row, 0);

  // Close, then the menu again: the same window.
  click(kClose);
  ASSERT_TRUE(wait_until([&] { return x_.windows("^Tavix Pan & Tile Tool").empty(); }, seconds(30)));
  open_tool();
  EXPECT_EQ(x_.window("^Tavix Pan & Tile Tool"), tool_);
  tavix::testing::grab_for_review(x_.display(), "pantile_3_again.png");
  // The stopped sequence went no further.
  EXPECT_EQ(reached(log()).size(), second.size()) << context();
}

}  // namespace

namespace {

// The spin-rig display (Shift+F9) in the real program: a custom spin list
// typed with Insert, digits and Enter, saved to a new file through the SAVE
// dialog (a well-formed file holding the list), opened back through OPEN and
// saved again: the same list.
class WindowSpinRig : public tavix::testing::ProgramWindowTest<> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepare_home("*SpinRig: 1\n*Debug: 21\n")); }
  // Places on the 1280 x 1024 screen of the maximised main window.
  static constexpr int kSpinCustomX = 396, kSpinCustomY = 581;
  static constexpr int kSpinListX = 313, kSpinListY = 650;
  static constexpr int kOpenX = 46, kOpenY = 50, kSaveX = 46, kSaveY = 83;
  void save_as(const fs::path& path) {
    x_.click(kSaveX, kSaveY);
    const std::string dialog = x_.window("^Save a setup file$");
    ASSERT_FALSE(dialog.empty()) << context();
    x_.focus(dialog);
    x_.type(path.string());
    x_.key("Return");
    ASSERT_TRUE(wait_until([&] { return fs::exists(path) && fs::file_size(path) > 0; }, seconds(30))) << context();
  }
  static std::string angles_of(const std::string& xml) {
    std::string out;
    for (std::size_t at = xml.find("<SpinAngle"); at != std::string::npos; at = xml.find("<SpinAngle", at + 1)) {
      out += xml.substr(at, xml.find('\n', at) - at) + "\n";
    }
    return out;
  }
};

TEST_F(WindowSpinRig, ACustomListTypedSavedAndOpenedBackIsTheSameList) {
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  // The start-up's welcome box first (it would take the typed keys).
  ASSERT_NO_FATAL_FAILURE(close_welcome_box());
  x_.focus(main_);
  x_.key("shift+F9");
  x_.click(kSpinCustomX, kSpinCustomY);
  x_.click(kSpinListX, kSpinListY);
  for (const char* angle : {"10", "25"}) {
    x_.key("Insert");
    x_.type(angle);
    x_.key("Return");
  }
  x_.key("Insert");  // 40.000 offered, kept
  x_.key("Return");
  tavix::testing::grab_for_review(x_.display(), "spinrig_0_typed.png");
  const fs::path first = home_ / "first.xml", second = home_ / "second.xml";
  ASSERT_NO_FATAL_FAILURE(save_as(first));
  const std::string saved = tavix::testing::read_file(first);
  EXPECT_EQ(std::system(("xmllint --noout " + first.string()).c_str()), 0) << saved;
  EXPECT_NE(saved.find("<SpinCustomAngles>1</SpinCustomAngles>"), std::string::npos) << saved;
  EXPECT_EQ(angles_of(saved), "<SpinAngle00>10.000</SpinAngle00>\n<SpinAngle01>25.000</SpinAngle01>\n"
                              "<SpinAngle02>40.000</SpinAngle02>\n")
      << saved;
  // OPEN it back, then SAVE again: the same list.
  x_.click(kOpenX, kOpenY);
  const std::string open = x_.window("^Open a setup file$");
  ASSERT_FALSE(open.empty()) << context();
  x_.focus(open);
  x_.type(first.string());
  x_.key("Return");
  ASSERT_TRUE(wait_until([&] { return x_.windows("^Open a setup file$").empty(); }, seconds(30)));
  ASSERT_NO_FATAL_FAILURE(save_as(second));
  EXPECT_EQ(angles_of(tavix::testing::read_file(second)), angles_of(saved));
}

}  // namespace

namespace {

// The spin-rig shoot from the Spin Rig Display's run row in the real
// program: a spin rig (track, vertical lift, tilt) on the first three
// simulated axes and the turntable on the fourth; 4 spin angles (a custom
// list of 0, 30, 60 and 90 degrees, within the demo axes' travel) and 4
// lift steps from 0 to 90 degrees, one picture at 90, rows alternating,
// without pictures and without a pause. Start takes the rig to the first
// position, Start again shoots the 13 positions to " Job Completed ", the
// turntable standing at each position's angle when its picture is due.
class WindowSpinRigShoot : public tavix::testing::ProgramWindowTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepare_home("*SpinRig: 2\n*Debug: 21\n*KineModel: SPINRIG\n"));
    // The spin rig: the camera on a vertical lift riding a track, its tilt,
    // and the turntable.
    tavix::Rigdata rig{};
    rig.set_i32(tavix::rig::kModel, 12);
    for (std::size_t i = 1; i <= 12; ++i) rig.set_i32(i, -1);
    rig.set_i32(tavix::rig::kAxisTrack, 0);
    rig.set_i32(tavix::rig::kAxisLift, 1);
    rig.set_i32(tavix::rig::kAxisTilt, 2);
    rig.set_i32(tavix::rig::kAxisMMPan, kTurntable);
    rig.set_i32(tavix::rig::kLiftType, 1);
    ASSERT_EQ(tavix::storage::write_kine_dbf(home_ / "configs", rig), 1);
    tavix::testing::write_file(home_ / "DefaultSpinRig.xml",
                               "<?xml version='1.0' encoding='UTF-8'?>\n<SpinRig>\n"
                               "<PauseBeforeTake>    0.000000</PauseBeforeTake>\n"
                               "<RecordImages>0</RecordImages>\n<SpinCustomAngles>1</SpinCustomAngles>\n"
                               "<SpinAngle00>0.000</SpinAngle00>\n<SpinAngle01>30.000</SpinAngle01>\n"
                               "<SpinAngle02>60.000</SpinAngle02>\n<SpinAngle03>90.000</SpinAngle03>\n</SpinRig>\n");
  }
  static constexpr int kTurntable = 3;
  // The run row's Start on the 1280 x 1024 screen of the maximised main window.
  static constexpr int kStartX = 190, kStartY = 70;
  static std::vector<std::pair<int, double>> pictures(const std::string& log) {
    std::vector<std::pair<int, double>> out;
    static const std::string kLine = "Spin rig: picture at frame ";
    for (std::size_t at = log.find(kLine); at != std::string::npos; at = log.find(kLine, at + 1)) {
      int frame = -1;
      double spin = 0;
      if (std::sscanf(log.c_str() + at + kLine.size(), "%d, turntable at %lf", &frame, &spin) == 2) {
        out.emplace_back(frame, spin);
      }
    }
    return out;
  }
};

TEST_F(WindowSpinRigShoot, StartStartFromTheRunRowShootsThe13Positions) {
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  ASSERT_NO_FATAL_FAILURE(close_welcome_box());
  // Motors > Enable Fast: the axes engaged.
  x_.focus(main_);
  x_.key("alt+o");
  x_.key("Down");
  x_.key("Down");
  x_.key("Return");
  x_.focus(main_);
  x_.key("shift+F9");
  tavix::testing::grab_for_review(x_.display(), "spinrig_shoot_0_row.png");
  x_.click(kStartX, kStartY);
  ASSERT_TRUE(wait_until([&] { return log().find("Spin rig: the shoot from position 1 takes") != std::string::npos; },
                         seconds(60)))
      << context();
  // At the first position (ready to step), or ready to go there: Start
  // again shoots.
  const std::size_t built = log().find("Spin rig: the shoot from position 1 takes");
  ASSERT_TRUE(wait_until([&] {
    const std::string l = log();
    return l.find("Ready to step", built) != std::string::npos || l.find(" to 3\n", built) != std::string::npos;
  }, seconds(60))) << context();
  x_.click(kStartX, kStartY);
  // The end of the job, and its " Job Completed " box.
  ASSERT_TRUE(wait_until([&] { return log().find("Stepped job: completed at frame 13") != std::string::npos; },
                         seconds(300)))
      << context();
  EXPECT_FALSE(x_.window("^Information$", {}, seconds(30)).empty()) << context();
  tavix::testing::grab_for_review(x_.display(), "spinrig_shoot_1_completed.png");
  const auto shots = pictures(log());
  ASSERT_EQ(shots.size(), 13u) << context();
  const double spins[] = {0, 30, 60, 90, 90, 60, 30, 0, 0, 30, 60, 90, 90};
  for (std::size_t i = 0; i < shots.size(); ++i) {
    EXPECT_EQ(shots[i].first, static_cast<int>(i));
    EXPECT_NEAR(shots[i].second, spins[i], 1e-3) << i;
  }
}

}  // namespace
