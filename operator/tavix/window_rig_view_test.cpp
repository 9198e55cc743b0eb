// The 3D rig view in the real window of the operator program on its own
// virtual screen: View > Rig Model shows its panel and drawing window, read
// back as the X server holds its pixels; the panel follows a resize and a
// float and dock of its window; "Live" opens the jog window whose held
// buttons jog an axis on the built-in core until released, closed or left;
// the scene shows the floor grid and the camera's frustum, and the mouse
// orbits, zooms and brings the view home.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "operator/jobs/job_codec.h"
#include "operator/storage/kine_table.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/window_job_test_support.h"
#include "operator/tavix/x_session_test_support.h"

namespace {

using std::chrono::seconds;
using tavix::testing::Road;
using tavix::testing::count_of;
using tavix::testing::read_file;
using tavix::testing::wait_until;

constexpr int kRow = 24;  // the program's row height on a screen taller than 768
constexpr std::int32_t kTargetTracking = 2;  // the set-up's axis type, the controller's 4

// A window's place on the screen and its pixels (0xRRGGBB) as the X server
// holds them.
struct Shot {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<std::uint32_t> px;
  std::uint32_t at(int i, int j) const { return px[static_cast<std::size_t>(j * width + i)]; }
  bool ok() const { return width > 2 && height > 2; }
};

Shot grab(const std::string& display, const std::string& id) {
  Shot s;
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (c == nullptr || xcb_connection_has_error(c) != 0) {
    if (c != nullptr) xcb_disconnect(c);
    return s;
  }
  const auto w = static_cast<xcb_window_t>(std::stoul(id));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
  xcb_translate_coordinates_reply_t* t =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
  if (g != nullptr && t != nullptr) {
    s.x = t->dst_x;
    s.y = t->dst_y;
    xcb_get_image_reply_t* img = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, g->width, g->height, ~0u), nullptr);
    // The GL view asks for an alpha channel, so its window is 32 bits deep;
    // either depth comes as four bytes a pixel.
    if (img != nullptr && (img->depth == 24 || img->depth == 32) &&
        xcb_get_image_data_length(img) >= static_cast<int>(g->width) * g->height * 4) {
      s.width = g->width;
      s.height = g->height;
      const std::uint8_t* d = xcb_get_image_data(img);
      s.px.resize(static_cast<std::size_t>(s.width * s.height));
      for (std::size_t k = 0; k < s.px.size(); ++k) {
        s.px[k] = (std::uint32_t{d[4 * k + 2]} << 16) | (std::uint32_t{d[4 * k + 1]} << 8) | d[4 * k];
      }
    }
    free(img);
  }
  free(g);
  free(t);
  xcb_disconnect(c);
  return s;
}

// White inside, black in its outermost pixel ring: the frame without its
// scene. Counted, not compared byte for byte.
bool white_in_black_border(const Shot& s) {
  if (!s.ok()) return false;
  std::size_t white = 0, inner = 0, black = 0, ring = 0;
  for (int j = 0; j < s.height; ++j) {
    for (int i = 0; i < s.width; ++i) {
      const bool edge = i == 0 || j == 0 || i == s.width - 1 || j == s.height - 1;
      const std::uint32_t p = s.at(i, j);
      if (edge) {
        ++ring;
        black += p == 0 ? 1 : 0;
      } else {
        ++inner;
        white += p == 0xFFFFFF ? 1 : 0;
      }
    }
  }
  return white >= inner * 99 / 100 && black >= ring * 95 / 100;
}

// The scene's pixels counted: the floor grid's grey (0.7) and black
// inside the border (the frustum, and in the Camera view the aperture).
struct SceneStats {
  std::size_t grey = 0, black = 0;
};
SceneStats scene_stats(const Shot& s) {
  SceneStats n;
  for (int j = 1; j + 1 < s.height; ++j) {
    for (int i = 1; i + 1 < s.width; ++i) {
      const std::uint32_t p = s.at(i, j);
      const std::uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (r >= 176 && r <= 180 && g == r && b == r) ++n.grey;
      if (p == 0) ++n.black;
    }
  }
  return n;
}
bool within_one_percent(std::size_t a, std::size_t b) {
  const std::size_t d = a > b ? a - b : b - a;
  return d * 100 <= (a > b ? a : b) + 100;
}
// How many pixels two pictures of the same window differ in.
std::size_t changed_pixels(const Shot& a, const Shot& b) {
  if (a.px.size() != b.px.size()) return a.px.size() + b.px.size();
  std::size_t n = 0;
  for (std::size_t k = 0; k < a.px.size(); ++k) n += a.px[k] != b.px[k] ? 1 : 0;
  return n;
}

class WindowRigView : public tavix::testing::ProgramWindowTest<> {
 protected:
  // The demo home, its job read at start-up with axis 0 made a target
  // tracking axis (one the jog window offers).
  void prepare() {
    ASSERT_NO_FATAL_FAILURE(prepare_home("*Debug: 21\n*RigModel: TRUE\n", true));
    const std::filesystem::path job = home_ / "jobs" / "autoread.job";
    const std::string bytes = read_file(job);
    tavix::jobs::JobImage im;
    tavix::jobs::DecodeOptions opt;
    opt.system_hard_axes = tavix::demo::kDemoAxes;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    ASSERT_EQ(tavix::jobs::decode_job(tavix::jobs::Bytes(data, bytes.size()), opt, im).end,
              tavix::jobs::DecodeEnd::Ok);
    im.axis_records[0].type = kTargetTracking;
    const auto out = tavix::jobs::encode_job(im, tavix::jobs::kFormat541, "Wed Dec 16 11:40:00 2026\n");
    tavix::testing::write_file(job, std::string(out.begin(), out.end()));
  }
  void open_rig_view() {
    x_.focus(main_);
    x_.key("alt+v");
    x_.key("r");
    view_ = x_.window("^DrawRig$");
    ASSERT_FALSE(view_.empty()) << context();
  }
  // The view painted white in its border, waited for.
  bool paints_frame() {
    return wait_until([&] { return white_in_black_border(grab(x_.display(), view_)); }, seconds(20));
  }
  // A point of the panel (its top-left corner is one row above the view).
  void click_panel(int x, int y) {
    const Shot s = grab(x_.display(), view_);
    x_.click(s.x + x, s.y - kRow + y);
  }
  // The view drawn with its grid and frustum, waited for.
  Shot scene() {
    Shot s;
    (void)wait_until(
        [&] {
          s = grab(x_.display(), view_);
          const SceneStats n = scene_stats(s);
          return s.ok() && n.grey > 200 && n.black > 100;
        },
        seconds(20));
    return s;
  }
  // The view's picture once it stops changing (a frame asked for may still
  // be on its way).
  Shot settled() {
    Shot last = grab(x_.display(), view_), now;
    (void)wait_until(
        [&] {
          now = grab(x_.display(), view_);
          const bool same = changed_pixels(now, last) == 0;
          last = now;
          return same;
        },
        seconds(20));
    return now;
  }
  // An Alt + left drag from the view's centre, `dx` pixels to the right.
  // Alt released alone puts the main window's menu bar in its keyboard mode
  // (the press went to the GL window, which the menu bar does not watch):
  // Escape leaves it.
  void alt_drag(const Shot& s, int dx) {
    const int x = s.x + s.width / 4, y = s.y + s.height / 2;
    (void)x_.xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " keydown alt mousedown 1 mousemove " +
                 std::to_string(x + dx) + " " + std::to_string(y) + " mouseup 1 keyup alt key Escape");
  }
  void right_double_click(const Shot& s) {
    (void)x_.xdo("mousemove " + std::to_string(s.x + s.width / 2) + " " + std::to_string(s.y + s.height / 2) +
                 " click --repeat 2 --delay 60 3");
  }
  std::string view_;
};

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

  right_double_click(first);
  (void)wait_until([&] { return changed_pixels(grab(x_.display(), view_), first) > 0; }, seconds(5));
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

}  // namespace
