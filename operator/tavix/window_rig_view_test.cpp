// The 3D rig view in the real window of the operator program on its own
// virtual screen: View > Rig Model shows its panel and drawing window, read
// back as the X server holds its pixels; the panel follows a resize and a
// float and dock of its window; "Live" opens the jog window whose held
// buttons jog an axis on the built-in core until released, closed or left;
// the scene shows the floor grid and the camera's frustum, and the mouse
// orbits, zooms and brings the view home.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/rigdata.h"
#include "operator/jobs/job_codec.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/kine_table.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/rig_view_window_test_support.h"
#include "operator/tavix/x_session_test_support.h"

namespace {

using std::chrono::seconds;
using tavix::testing::Road;
using tavix::testing::count_of;
using tavix::testing::read_file;
using tavix::testing::wait_until;
using namespace tavix::testing::rig_window;


TEST_F(WindowRigView, ViewPaintsItsFrameThroughResizeAndDock) {
  ASSERT_NO_FATAL_FAILURE(prepare());
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  ASSERT_NO_FATAL_FAILURE(open_rig_view());
  EXPECT_TRUE(paints_frame()) << context();
  EXPECT_EQ(log().find("Display 8 is not part of this build"), std::string::npos);

  // A smaller main window: the view follows, painted again.
  const Shot before = grab(x_.display(), view_);
  (void)x_.xdo("windowsize " + main_ + " 1100 900");
  ASSERT_TRUE(wait_until([&] { return grab(x_.display(), view_).width != before.width; }, seconds(20))) << context();
  EXPECT_TRUE(paints_frame()) << context();

  // "Dock Wnd" floats the rig window out (a window of its own, "Rig Tavix
  // Wnd") and docks it back; the view keeps painting (its context and lists
  // go with it).
  click_panel(38 * kRow, kRow / 2);
  EXPECT_FALSE(x_.window("^Rig Tavix Wnd$").empty()) << context();
  EXPECT_TRUE(paints_frame()) << context();
  click_panel(38 * kRow, kRow / 2);
  EXPECT_TRUE(wait_until([&] { return x_.windows("^Rig Tavix Wnd$").empty(); }, seconds(20))) << context();
  EXPECT_TRUE(paints_frame()) << context();

  // "Help": the information window.
  const std::vector<std::string> infos = x_.windows("^Information$");
  click_panel(kRow, kRow / 2);
  EXPECT_FALSE(x_.window("^Information$", infos).empty()) << context();
}

TEST_F(WindowRigView, LiveJogStopsOnReleaseCloseAndFocusLoss) {
  ASSERT_NO_FATAL_FAILURE(prepare());
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  // Where the rig stands, read through the numeric editor's first waypoint:
  // the rig view covers the editor, so the numeric display (F9) is shown
  // for each reading and the rig view opened again after it.
  const auto rig_positions = [&](const std::string& name) {
    x_.focus(main_);
    x_.key("F9");
    return tavix::testing::save_with_rig_positions(x_, main_, home_, name, [&] { return context(); });
  };
  const auto at_start = rig_positions("before.job");
  ASSERT_FALSE(at_start.lines.empty()) << context();
  ASSERT_NO_FATAL_FAILURE(open_rig_view());
  const auto open_live = [&]() -> std::string {
    click_panel(4 * kRow + kRow / 2, kRow / 2);
    return x_.window("^HHB Control$");
  };
  // The first axis row of the jog window: below the roll choice, the
  // Goto/Exit and the Faster/Slower rows.
  const auto press_jog = [&](const std::string& jog) {
    const Shot s = grab(x_.display(), jog);
    (void)x_.xdo("mousemove " + std::to_string(s.x + 2 * kRow) + " " + std::to_string(s.y + 5 * kRow));
    (void)x_.xdo("mousedown 1");
  };
  const std::string start = "Jog button axis 0 code 1 answered 0", stop = "Jog button axis 0 code 0 answered 0";

  std::string jog = open_live();
  ASSERT_FALSE(jog.empty()) << context();
  // The first axis row's position readout, right of its button, as the X
  // server shows it.
  const auto readout = [&](const std::string& w) {
    const Shot s = grab(x_.display(), w);
    std::vector<std::uint32_t> px;
    if (!s.ok()) return px;
    for (int j = 9 * kRow / 2 + 2; j < 11 * kRow / 2 - 2 && j < s.height; ++j)
      for (int i = 7 * kRow / 2 + 2; i < 13 * kRow / 2 - 2 && i < s.width; ++i) px.push_back(s.at(i, j));
    return px;
  };
  // Held: the axis moves (its readout changes while the button is down);
  // released: it stops.
  const std::vector<std::uint32_t> still = readout(jog);
  ASSERT_FALSE(still.empty()) << context();
  press_jog(jog);
  ASSERT_TRUE(wait_until([&] { return count_of(log(), start) == 1; }, seconds(20))) << context();
  EXPECT_TRUE(wait_until([&] { return readout(jog) != still; }, seconds(20))) << context();
  (void)x_.xdo("mouseup 1");
  EXPECT_TRUE(wait_until([&] { return count_of(log(), stop) >= 1; }, seconds(20))) << context();
  const auto moved = rig_positions("moved.job");
  ASSERT_FALSE(moved.lines.empty()) << context();
  EXPECT_NE(moved.lines.front().pos.at(0), at_start.lines.front().pos.at(0)) << context();
  ASSERT_NO_FATAL_FAILURE(open_rig_view());

  // Closing the jog window mid-press stops the axis.
  jog = open_live();
  ASSERT_FALSE(jog.empty()) << context();
  std::size_t stops = count_of(log(), stop);
  press_jog(jog);
  ASSERT_TRUE(wait_until([&] { return count_of(log(), start) == 2; }, seconds(20))) << context();
  EXPECT_TRUE(x_.close_window(jog));
  EXPECT_TRUE(wait_until([&] { return count_of(log(), stop) > stops; }, seconds(20))) << context();
  (void)x_.xdo("mouseup 1");

  // The keyboard taken elsewhere mid-press stops it too.
  jog = open_live();
  ASSERT_FALSE(jog.empty()) << context();
  stops = count_of(log(), stop);
  press_jog(jog);
  ASSERT_TRUE(wait_until([&] { return count_of(log(), start) == 3; }, seconds(20))) << context();
  x_.focus(main_);
  EXPECT_TRUE(wait_until([&] { return count_of(log(), stop) > stops; }, seconds(20))) << context();
  (void)x_.xdo("mouseup 1");

  // Stopped on the controller, not only asked to: two readings, a save
  // apart (many status polls), find the axis standing still.
  const auto left = rig_positions("left.job");
  const auto later = rig_positions("later.job");
  ASSERT_FALSE(left.lines.empty()) << context();
  ASSERT_FALSE(later.lines.empty()) << context();
  EXPECT_EQ(later.lines.front().pos.at(0), left.lines.front().pos.at(0)) << context();
}

// The built-in arm rig's scene: grid and frustum on the screen; an Alt drag
// over half the width turns the view and a right double click brings it
// home to the picture it gave before; in "Top" the drag turns nothing;
// "Camera" looks through the ground glass.
TEST_F(WindowRigView, SceneOrbitsAndComesHome) {
  ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n*RigModel: TRUE\n*KineModel: TOSK\n", true));
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  ASSERT_NO_FATAL_FAILURE(open_rig_view());
  const Shot first = scene();
  ASSERT_TRUE(first.ok()) << context();
  EXPECT_EQ(log().find("RigViewSeams::draw_rig_scene is not part of this build"), std::string::npos);

  // The start-up boxes stand over the view's middle, where the double
  // clicks go: they are closed first, so that the clicks reach the view.
  ASSERT_NO_FATAL_FAILURE(close_start_up_boxes());
  // The view opens 750 cm from the rig (rig type 1); home is 550 cm away.
  const Shot opened = settled();
  right_double_click(opened);
  ASSERT_TRUE(wait_until([&] { return changed_pixels(grab(x_.display(), view_), opened) > 500; }, seconds(20)))
      << "the right double click did not bring the view home\n" << context();
  const Shot home = settled();
  const SceneStats at_home = scene_stats(home);
  ASSERT_GT(at_home.grey, 200u) << context();

  // An Alt drag over half the width turns the view.
  alt_drag(home, home.width / 2);
  ASSERT_TRUE(wait_until([&] { return changed_pixels(grab(x_.display(), view_), home) > 500; }, seconds(20)))
      << context();
  (void)settled();
  right_double_click(home);
  EXPECT_TRUE(wait_until(
      [&] {
        const SceneStats n = scene_stats(grab(x_.display(), view_));
        return within_one_percent(n.grey, at_home.grey) && within_one_percent(n.black, at_home.black);
      },
      seconds(20)))
      << "home grey " << at_home.grey << " black " << at_home.black << ", now grey "
      << scene_stats(grab(x_.display(), view_)).grey << " black " << scene_stats(grab(x_.display(), view_)).black << "\n"
      << context();

  // "Through " Top: the same drag turns nothing.
  click_panel(27 * kRow, kRow / 2);
  x_.key("Down Down Return");
  const Shot top = settled();
  ASSERT_GT(changed_pixels(top, home), 500u) << "the Top view was not chosen\n" << context();
  alt_drag(top, top.width / 2);
  const Shot after = settled();
  EXPECT_TRUE(within_one_percent(scene_stats(after).grey, scene_stats(top).grey)) << context();
  EXPECT_LT(changed_pixels(after, top), 50u) << context();

  // "Camera": through the rig's camera, whose ground glass shows its grey
  // frame lines (the camera stands on the floor: no grid).
  click_panel(27 * kRow, kRow / 2);
  x_.key("Up Return");
  EXPECT_TRUE(wait_until([&] { return scene_stats(grab(x_.display(), view_)).grey > 100 &&
                                      changed_pixels(grab(x_.display(), view_), after) > 500; },
                         seconds(20)))
      << context();
}

// The rig's own pixels: shaded surfaces, neither the white ground, the
// black lines nor the floor grid's grey.
std::size_t rig_pixels(const Shot& s) {
  std::size_t n = 0;
  for (int j = 1; j + 1 < s.height; ++j) {
    for (int i = 1; i + 1 < s.width; ++i) {
      const std::uint32_t p = s.at(i, j);
      const std::uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
      const bool grid = r >= 176 && r <= 180 && g == r && b == r;
      if (p != 0xFFFFFF && p != 0 && !grid) ++n;
    }
  }
  return n;
}

// The built-in arm rig stands in the view, posed and coloured; ">" plays
// the demo move on the model (the picture keeps changing for a while, then
// stands), ">>" held browses and stops at release, and the rig itself
// does not move: its positions read through the editor before and after are
// the same. On the built-in core and with Keldrun as a process.
class WindowRigPlayback : public WindowRigView {
 protected:
  // The rig's roles, as an operator gives them without target tracking: a
  // kinematics file on the disk, reloaded on the kinematics page and
  // applied. The turret, the outer arm, the pan and the tilt on demo axes
  // that the move turns (the rig of the settings alone has every role on
  // the first axis, which the move leaves at 0).
  void write_rig_roles() {
    tavix::Rigdata rig{};
    rig.set_i32(tavix::rig::kModel, 1);
    rig.set_i32(tavix::rig::kSubType, 0);
    for (std::size_t i = 1; i <= 12; ++i) rig.set_i32(i, -1);  // no other roles
    rig.set_i32(tavix::rig::kAxisRotate, 1);
    rig.set_i32(tavix::rig::kAxisOuterArm, 2);
    rig.set_i32(tavix::rig::kAxisPan, 3);
    rig.set_i32(tavix::rig::kAxisTilt, 4);
    ASSERT_EQ(tavix::storage::write_kine_dbf(home_ / "configs", rig), 1);
  }
  void apply_rig_roles() {
    x_.focus(main_);
    x_.key("ctrl+k");
    const std::string page = x_.window("^Kinematics Setup$");
    ASSERT_FALSE(page.empty()) << context();
    int gx = 0, gy = 0, gw = 0, gh = 0;
    std::sscanf(x_.xdo("getwindowgeometry --shell " + page).c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &gx,
                &gy, &gw, &gh);
    const int shown = std::min(static_cast<int>(tavix::storage::kine_descriptors(1).size()), 25);
    const int row = gh / (shown + 6);
    ASSERT_GE(row, 14) << gh;
    // "Reload" (the file into the page; a box says so), then "Apply".
    const std::vector<std::string> boxes = x_.windows("^Information$");
    x_.click(gx + 6 + row, gy + 4 + row / 2);
    const std::string said = x_.window("^Information$", boxes);
    ASSERT_FALSE(said.empty()) << "the page did not reload the file\n" << context();
    (void)x_.close_window(said);
    const int button = (gw - 40) / 4, margin = (gw - 4 * button) / 8;
    x_.click(gx + margin + (button + 2 * margin) + button / 2, gy + 8 + row + row / 2);
    (void)x_.close_window(page);
    ASSERT_TRUE(wait_until([&] { return x_.windows("^Kinematics Setup$").empty(); }, seconds(20))) << context();
  }
  void play_without_moving_the_rig(Road road) {
    ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n*RigModel: TRUE\n*KineModel: TOSK\n", true));
    ASSERT_NO_FATAL_FAILURE(write_rig_roles());
    ASSERT_NO_FATAL_FAILURE(start(road));
    ASSERT_NO_FATAL_FAILURE(apply_rig_roles());
    const auto rig_positions = [&](const std::string& name) {
      x_.focus(main_);
      x_.key("F9");
      return tavix::testing::save_with_rig_positions(x_, main_, home_, name, [&] { return context(); });
    };
    const auto before = rig_positions("before.job");
    ASSERT_FALSE(before.lines.empty()) << context();
    ASSERT_NO_FATAL_FAILURE(open_rig_view());
    const Shot first = scene();
    ASSERT_TRUE(first.ok()) << context();
    const Shot standing = settled();
    EXPECT_GT(rig_pixels(standing), 2000u) << "no rig drawn\n" << context();
    EXPECT_EQ(log().find("RigViewSeams::draw_rig is not part of this build"), std::string::npos);

    // The transport bar's buttons, under the view's right part.
    const int B = static_cast<int>(1.3 * kRow);
    const auto transport = [&](int column) {
      return std::pair<int, int>{standing.x + standing.width - 9 * B + column * B + B / 2,
                                 standing.y + standing.height + kRow / 2};
    };
    // How many pictures the view shows, each different from the one counted
    // before it, before `enough` or the ceiling (the demo move turns the rig only a few degrees: a change of
    // a few dozen pixels is a move; nothing else on the view moves).
    const auto count_changes = [&](std::size_t enough) {
      std::size_t changes = 0;
      Shot last = grab(x_.display(), view_);
      (void)wait_until(
          [&] {
            const Shot now = grab(x_.display(), view_);
            if (changed_pixels(now, last) > 20) {
              ++changes;
              last = now;
            }
            return changes >= enough;
          },
          seconds(60));
      return changes;
    };
    const auto [px, py] = transport(4);  // ">"
    x_.click(px, py);
    ASSERT_TRUE(wait_until([&] { return count_of(log(), "RunRig: start") == 1; }, seconds(20))) << context();
    EXPECT_GE(count_changes(2), 2u) << context();
    // Over when the model has stood for two seconds (pre-roll, move and
    // post-roll take about seven): "||<" does not end a playback, its next
    // frame would pose the model again.
    const Shot played = settled(std::chrono::seconds(2));
    EXPECT_GT(rig_pixels(played), 2000u) << context();
    EXPECT_GT(changed_pixels(played, standing), 200u) << "the model did not move\n" << context();
    EXPECT_EQ(log().find("No valid job to run"), std::string::npos) << context();

    // "||<" puts the model on the first waypoint; ">>" held browses forwards;
    // released, the model stands.
    const auto [sx, sy] = transport(0);
    x_.click(sx, sy);
    const Shot at_start = settled();
    const auto [bx, by] = transport(6);
    (void)x_.xdo("mousemove " + std::to_string(bx) + " " + std::to_string(by) + " mousedown 1");
    EXPECT_GE(count_changes(1), 1u) << context();
    (void)x_.xdo("mouseup 1");
    const Shot browsed = settled();
    EXPECT_GT(changed_pixels(browsed, at_start), 20u) << context();
    EXPECT_EQ(changed_pixels(settled(), browsed), 0u) << "the model still moves after the release\n" << context();
    EXPECT_NE(log().find("Rig view browse forwards from"), std::string::npos) << context();

    const auto after = rig_positions("after.job");
    ASSERT_FALSE(after.lines.empty()) << context();
    for (std::size_t a = 0; a < before.lines.front().pos.size(); ++a)
      EXPECT_EQ(after.lines.front().pos.at(a), before.lines.front().pos.at(a)) << "axis " << a << "\n" << context();
  }
};

TEST_F(WindowRigPlayback, ModelPlaysTheMoveWithoutMovingTheRigOnTheBuiltInCore) {
  play_without_moving_the_rig(Road::BuiltInCore);
}
TEST_F(WindowRigPlayback, ModelPlaysTheMoveWithoutMovingTheRigWithKeldrun) {
  play_without_moving_the_rig(Road::KeldrunProcess);
}

// A binary STL of one triangle.
std::string one_triangle_stl() {
  std::string b(80, 's');
  const auto u32 = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  };
  u32(1);
  for (const float f : {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 100.f, 0.f, 0.f, 0.f, 100.f, 0.f}) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    u32(u);
  }
  b += std::string(2, '\0');
  return b;
}

// The large arm rig's parts, read from a models folder the test made (as
// binary STL files beside the .3ds names the rig asks for, in folders named
// in other cases): on the view's first paint, on a real click on "Rebuild"
// and on the kinematics page's Apply (the download), each part read is
// logged; a part taken away is named as missing at the next "Rebuild".
TEST_F(WindowRigView, RebuildReadsTheRigsPartsFromTheModelsFolder) {
  ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n*RigModel: TRUE\n*KineModel: HELDANE\n"));
  const std::filesystem::path models = home_ / "models";
  const std::string stl = one_triangle_stl();
  for (const char* folder : {"rigs/HELDANE", "TRACKS/standard", "Heads/Ostrevin", "Heads/Garrimel", "Heads/Brennix",
                             "Cameras"}) {
    std::filesystem::create_directories(models / folder);
  }
  const std::vector<std::string> rig_parts{"heldane carriage tavix", "heldane hydraulic base tavix",
                                           "heldane turret tavix",   "heldane subarm tavix",
                                           "heldane arm tavix",      "heldane outerarm tavix",
                                           "heldane sector gear tavix", "heldane lift ballscrew tavix"};
  for (const std::string& p : rig_parts) tavix::testing::write_file(models / "rigs" / "HELDANE" / (p + ".stl"), stl);
  tavix::testing::write_file(models / "TRACKS" / "standard" / "heldane rails tavix.stl", stl);
  for (const char* p : {"Heads/Ostrevin/253 PANTILT TAVIX EXPORT", "Heads/Ostrevin/253 ROLL TAVIX EXPORT",
                        "Heads/Garrimel/gh pantilt", "Heads/Garrimel/gh roll", "Heads/Garrimel/gh platform",
                        "Heads/Brennix/830 PT ARM TAVIX EXPORT", "Heads/Brennix/830 ROLLARM EXPORT",
                        "Heads/Brennix/830 PLATFORM TAVIX EXPORT", "Cameras/RedOne"}) {
    tavix::testing::write_file(models / (std::string(p) + ".stl"), stl);
  }
  // How often a part file was read: once per list it fills.
  const auto reads = [&](const std::string& file) {
    return count_of(log(), "Reading in 1 triangles from STL file " + file);
  };
  const std::string turret = (models / "rigs" / "HELDANE" / "heldane turret tavix.stl").string();
  const std::string carriage = (models / "rigs" / "HELDANE" / "heldane carriage tavix.stl").string();
  const std::string rails = (models / "TRACKS" / "standard" / "heldane rails tavix.stl").string();
  const std::string camera = (models / "Cameras" / "RedOne.stl").string();

  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  ASSERT_NO_FATAL_FAILURE(open_rig_view());
  // The first paint: turret normal, blue and green; rails in four colours.
  ASSERT_TRUE(wait_until([&] { return reads(camera) == 3; }, seconds(30))) << context();
  EXPECT_EQ(reads(turret), 3u) << context();
  EXPECT_EQ(reads(rails), 4u) << context();
  EXPECT_EQ(reads(carriage), 1u) << context();
  EXPECT_EQ(reads(camera), 3u) << context();
  EXPECT_EQ(log().find("RigViewSeams::build_part_sets is not part of this build"), std::string::npos);
  EXPECT_EQ(log().find("could not be read"), std::string::npos) << context();
  EXPECT_EQ(log().find("Unsupported kmodel_type"), std::string::npos) << context();

  // "Rebuild" reads them all again.
  click_panel(7 * kRow + kRow / 2, kRow / 2);
  ASSERT_TRUE(wait_until([&] { return reads(camera) == 6; }, seconds(30))) << context();
  EXPECT_EQ(reads(turret), 6u);
  EXPECT_EQ(reads(rails), 8u);

  // A part taken away: the next "Rebuild" names it once and reads the rest.
  std::filesystem::remove(turret);
  click_panel(7 * kRow + kRow / 2, kRow / 2);
  ASSERT_TRUE(wait_until([&] { return reads(camera) == 9; }, seconds(30))) << context();
  EXPECT_EQ(reads(carriage), 3u);
  const std::string missing = "Rig part " + (models / "rigs" / "HELDANE" / "heldane turret tavix.3ds").string() +
                              " could not be read";
  EXPECT_EQ(count_of(log(), missing), 1u) << context();
  EXPECT_EQ(reads(turret), 6u);

  // The kinematics page's Apply downloads the record and rebuilds the view.
  x_.focus(main_);
  x_.key("ctrl+k");
  const std::string page = x_.window("^Kinematics Setup$");
  ASSERT_FALSE(page.empty()) << context();
  int gx = 0, gy = 0, gw = 0, gh = 0;
  std::sscanf(x_.xdo("getwindowgeometry --shell " + page).c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &gx, &gy,
              &gw, &gh);
  const int shown = std::min(static_cast<int>(tavix::storage::kine_descriptors(1).size()), 25);
  const int row = gh / (shown + 6);
  ASSERT_GE(row, 14) << gh;
  const int button = (gw - 40) / 4, margin = (gw - 4 * button) / 8;
  x_.click(gx + margin + (button + 2 * margin) + button / 2, gy + 8 + row + row / 2);  // Apply
  EXPECT_TRUE(wait_until([&] { return reads(camera) == 12; }, seconds(30))) << context();
  EXPECT_EQ(reads(carriage), 4u);
  EXPECT_EQ(count_of(log(), missing), 2u) << context();
}

// The scene objects on the built-in arm rig: "Objects", "Green Cube?" at
// the origin, Apply: the cube shows; a click selects it (its handles and
// arrows appear); its red x arrow dragged 50 pixels moves it along x, and
// "Save As" writes its new "Cube2 Y". "Setup" opens the draw-rig settings.
TEST_F(WindowRigView, SceneCubeShownPickedDraggedAndSaved) {
  ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n*RigModel: TRUE\n*KineModel: TOSK\n", true));
  ASSERT_NO_FATAL_FAILURE(start(Road::BuiltInCore));
  ASSERT_NO_FATAL_FAILURE(open_rig_view());
  ASSERT_TRUE(scene().ok()) << context();
  for (const std::string& w : x_.windows("^Warning$")) (void)x_.close_window(w);
  const Shot before = settled();
  ASSERT_EQ(green_pixels(before), 0u) << context();

  click_panel(13 * kRow + kRow / 2, kRow / 2);  // "Objects"
  const std::string objects = x_.window("^Scene Objects Settings$");
  ASSERT_FALSE(objects.empty()) << context();
  const Shot d = grab(x_.display(), objects);
  ASSERT_TRUE(d.ok()) << context();
  const int col = (d.width - 12) / 4, green_left = 6 + 2 * col;
  // "Green Cube?": its box at the right of its cell.
  x_.click_in(objects, green_left + col - 6 - kRow / 2, 58 + kRow / 2);
  // The green cube's sizes (rows at 110, 136 and 162) to 100, so its
  // handles are not lost beside it, and its X Pos and Y Pos (rows at 214
  // and 240) to 0.
  for (const int top : {110, 136, 162}) {
    x_.click_in(objects, green_left + col / 2, top + kRow / 2);
    x_.key("ctrl+a");
    x_.type("100");
    x_.key("Return");
  }
  for (const int top : {214, 240}) {
    x_.click_in(objects, green_left + col / 2, top + kRow / 2);
    x_.key("ctrl+a");
    x_.type("0");
    x_.key("Return");
  }
  x_.click_in(objects, d.width / 2, 6 + kRow / 2);  // "Apply"
  // "Exit": the dialog stands over the view's middle.
  x_.click_in(objects, d.width * 9 / 10, 6 + kRow / 2);
  ASSERT_TRUE(wait_until([&] { return x_.windows("^Scene Objects Settings$").empty(); }, seconds(20))) << context();
  // The whole view, the dialog gone, once it stands.
  ASSERT_TRUE(wait_until([&] { return green_pixels(grab(x_.display(), view_)) > 500; }, seconds(20)))
      << "no green cube\n" << context();
  // The view turned 40 degrees about the vertical (an Alt drag), to look
  // along +z from above: the cube's x runs across the view, so its x arrow
  // shows its whole length (from the first corner it is a few pixels over
  // the z arrow).
  {
    const Shot turned_from = settled();
    alt_drag(turned_from, turned_from.width / 9);
    ASSERT_TRUE(wait_until([&] { return changed_pixels(grab(x_.display(), view_), turned_from) > 500; }, seconds(20)))
        << context();
  }
  const Shot shown = settled();
  ASSERT_GT(green_pixels(shown), 500u) << context();
  EXPECT_EQ(log().find("RigViewSeams::draw_scene_cube is not part of this build"), std::string::npos);

  // A click on the cube selects it: its black outline handles appear.
  long sx = 0, sy = 0, n = 0;
  for (int j = 0; j < shown.height; ++j)
    for (int i = 0; i < shown.width; ++i) {
      const std::uint32_t p = shown.at(i, j);
      const int r = static_cast<int>(p >> 16), g = static_cast<int>((p >> 8) & 0xFF), b = static_cast<int>(p & 0xFF);
      if (g > r + 60 && g > b + 60) sx += i, sy += j, ++n;
    }
  ASSERT_GT(n, 0);
  x_.click(shown.x + static_cast<int>(sx / n), shown.y + static_cast<int>(sy / n));
  // Selected, the cube shows its handles, arrows and ring: its red x arrow
  // is red where nothing was red before (points with red all round them).
  // The arrows start together: the point taken is the red one farthest
  // from the new blue (the z arrow's), its tip.
  Shot selected;
  int ax = -1, ay = -1;
  double rx = 0, ry = 0;  // the red arrow's middle
  const auto is_blue = [](std::uint32_t p) {
    const int r = static_cast<int>(p >> 16), g = static_cast<int>((p >> 8) & 0xFF), b = static_cast<int>(p & 0xFF);
    return b > 150 && r < 90 && g < 90;
  };
  const auto find_arrow = [&] {
    selected = grab(x_.display(), view_);
    if (selected.px.size() != shown.px.size()) return false;
    std::vector<std::pair<int, int>> red;
    long bx = 0, by = 0, nb = 0;
    for (int j = 2; j + 2 < selected.height; ++j)
      for (int i = 2; i + 2 < selected.width; ++i) {
        const std::uint32_t p = selected.at(i, j);
        if (is_blue(p) && !is_blue(shown.at(i, j))) bx += i, by += j, ++nb;
        if (!is_red(p) || is_red(shown.at(i, j))) continue;
        if (is_red(selected.at(i - 1, j)) && is_red(selected.at(i + 1, j)) && is_red(selected.at(i, j - 1)) &&
            is_red(selected.at(i, j + 1)))
          red.emplace_back(i, j);
      }
    if (red.empty() || nb == 0) return false;
    long best = -1;
    rx = ry = 0;
    for (const auto& [i, j] : red) {
      const long far = (i - bx / nb) * (i - bx / nb) + (j - by / nb) * (j - by / nb);
      if (far > best) best = far, ax = i, ay = j;
      rx += i, ry += j;
    }
    rx /= static_cast<double>(red.size());
    ry /= static_cast<double>(red.size());
    return true;
  };
  ASSERT_TRUE(wait_until(find_arrow, seconds(20))) << "not selected: no red arrow\n" << context();
  EXPECT_GT(changed_pixels(selected, shown), 200u);
  // Its corner handles: dark where nothing was dark before, away from the
  // arrows.
  std::size_t handle_pixels = 0;
  for (int j = 1; j + 1 < selected.height; ++j)
    for (int i = 1; i + 1 < selected.width; ++i) {
      // The handles are drawn (70, 70, 70) and darker.
      const auto dark = [](std::uint32_t p) { return (p >> 16) <= 72 && ((p >> 8) & 0xFF) <= 72 && (p & 0xFF) <= 72; };
      if (!dark(selected.at(i, j)) || dark(shown.at(i, j))) continue;
      if (std::abs(i - ax) < 40 && std::abs(j - ay) < 40) continue;
      ++handle_pixels;
    }
  ASSERT_GT(handle_pixels, 0u) << "no corner handle\n" << context();
  // The red x arrow, taken where no blue lies within the pick's reach
  // (the z arrow in front would take the click), as near its tip as may
  // be, dragged 50 pixels on along itself.
  const double len = std::hypot(ax - rx, ay - ry);
  ASSERT_GT(len, 3) << context();
  const double ux = (ax - rx) / len, uy = (ay - ry) / len;
  int gx = -1, gy = -1;
  double best_along = -1e9;
  for (int j = 8; j + 8 < selected.height; ++j)
    for (int i = 8; i + 8 < selected.width; ++i) {
      if (!is_red(selected.at(i, j)) || is_red(shown.at(i, j))) continue;
      bool clear = true;
      for (int v = -7; v <= 7 && clear; ++v)
        for (int u = -7; u <= 7 && clear; ++u) clear = !is_blue(selected.at(i + u, j + v));
      const double on = (i - rx) * ux + (j - ry) * uy;
      if (clear && on > best_along) best_along = on, gx = i, gy = j;
    }
  ASSERT_GE(gx, 0) << "the red arrow lies all over the blue one\n" << context();
  const int px = selected.x + gx, py = selected.y + gy;
  const auto along = [&](double by) {
    return std::to_string(px + static_cast<int>(std::lround(by * ux))) + " " +
           std::to_string(py + static_cast<int>(std::lround(by * uy)));
  };
  (void)x_.xdo("mousemove --sync " + along(0) + " mousedown 1 mousemove --sync " + along(25) +
               " mousemove --sync " + along(50) + " mouseup 1");
  EXPECT_TRUE(wait_until([&] { return changed_pixels(grab(x_.display(), view_), selected) > 200; }, seconds(20)))
      << context();

  // "Objects" again, "Save As": the dragged cube's new place in the file.
  click_panel(13 * kRow + kRow / 2, kRow / 2);
  const std::string again = x_.window("^Scene Objects Settings$");
  ASSERT_FALSE(again.empty()) << context();
  const std::vector<std::string> before_save = x_.windows("^Save a CG Objects file$");
  x_.click_in(again, d.width / 10, 6 + kRow / 2);
  const std::string save = x_.window("^Save a CG Objects file$", before_save);
  ASSERT_FALSE(save.empty()) << context();
  x_.focus(save);
  x_.type((home_ / "moved.ini").string());
  x_.key("Return");
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(home_ / "moved.ini"); }, seconds(20))) << context();
  std::string saved;
  ASSERT_TRUE(wait_until(
      [&] {
        saved = read_file(home_ / "moved.ini");
        return saved.find("Cube2 RotateY") != std::string::npos;
      },
      seconds(20)))
      << saved;
  // What the dialog set (100 x 100 x 100 at 0, 0, 0) holds but for y.
  const auto value = [&](const std::string& key) {
    const std::size_t at = saved.find(key);
    float v = 0;
    if (at == std::string::npos) return -1e9f;
    const std::string rest = saved.substr(at + key.size(), saved.find('\n', at) - at - key.size());
    const std::size_t num = rest.find_first_of("-0123456789");
    if (num == std::string::npos || std::sscanf(rest.c_str() + num, "%f", &v) != 1) return -1e9f;
    return v;
  };
  const float length = value("Cube2 Length"), width = value("Cube2 Width"), height = value("Cube2 Height");
  const float x = value("Cube2 X"), y = value("Cube2 Y");
  ASSERT_GT(length, -1e8f) << saved;
  // Moved along the view's x, the settings' -y: its size and other places
  // as the dialog set them.
  EXPECT_LT(y, -5) << saved << "\nthe arrow at " << ax << ", " << ay << "\n" << context();
  EXPECT_NEAR(length, 100, 0.01) << saved;
  EXPECT_NEAR(width, 100, 0.01) << saved;
  EXPECT_NEAR(height, 100, 0.01) << saved;
  EXPECT_NEAR(x, 0, 0.01) << saved;

  // "Setup": the draw-rig settings.
  click_panel(10 * kRow + kRow / 2, kRow / 2);
  EXPECT_FALSE(x_.window("^Draw Rig Settings$").empty()) << context();
}

}  // namespace
