// The icon-grid launcher in the real operator program on its own virtual
// screen, driven from outside with real clicks: with "Iconic: Default" the
// Iconic Window shows at start with the test pattern live, SAVE stores the
// current move as slot 2's job, LOAD reads it back, DELETE asks and removes
// it, and the settings file read at start is written back unchanged at exit.
// A still dragged from the live picture onto a job's tile becomes that job's
// picture (a JPEG of the whole frame beside the job); a drop on an empty slot
// writes nothing; a browse held on the transport strip and let go off the
// strip stops; TITLE stores the typed title. WAY POINT on an empty move
// makes its start and end where the rig stands; a jog button held while
// its dialog is closed stops its axis; SCALE stretches the move to the
// length typed. A box's browse key held browses the move loaded from a
// slot, and its release stops the browse.

#include <gtest/gtest.h>

// Before Qt's headers: the job records name a field as Qt's keywords do.
#include "operator/tavix/window_job_test_support.h"

#include <QImage>
#include <QRect>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "operator/storage/dbf_hhb.h"
#include "operator/storage/fresh_settings.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/x_session_test_support.h"
#include "testing/hid_devices.h"
#include "testing/temp_dir.h"
#include "operator/tools/iconic/iconic_tiles.h"
#include "operator/tavix/screen_grab_test_support.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// Places on the 1280 x 1024 screen of the maximised main window showing the
// Iconic Window (its template laid out in the screen's dialog font): the
// row of LOAD, SAVE and DELETE, TITLE, and a rectangle inside the fitted
// video's bars (the counter strip below them left out). The tiles and the
// transport strip are found on the screen.
constexpr int kButtonsY = 404;
constexpr int kTitleX = 990, kTitleY = 450;
constexpr int kLoadX = 977;
constexpr int kSaveX = 1062;
constexpr int kDeleteX = 1145;
constexpr int kVideoLeft = 972, kVideoTop = 174, kVideoRight = 1234, kVideoBottom = 340;
// WAY POINT and SCALE, below the timeline.
constexpr int kWayPointX = 45, kScaleX = 113, kBottomButtonsY = 961;

class WindowIconic : public tavix::testing::ProgramWindowTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepare_home("*Iconic: Default\n*Debug: 21\n"));
    fs::create_directories(icons());
    program_env_.push_back("TAVIX_TEST_VIDEO=bars");
  }
  fs::path icons() const { return home_ / "iconjobs"; }
  // SAVE on the chosen slot, pressed again until its "Title" question shows
  // (a press before the launcher takes input is lost); that window.
  std::string save_asks_title() {
    const std::vector<std::string> before = x_.windows("^Title$");
    std::string title;
    EXPECT_TRUE(tavix::testing::wait_until(
        [&] {
          x_.click(kSaveX, kButtonsY);
          title = x_.window("^Title$", before, std::chrono::milliseconds(300));
          return !title.empty();
        },
        seconds(20)))
        << context();
    return title;
  }
};

// The screen's pixels.
QImage screen_now(const std::string& display, const fs::path& dir) {
  const fs::path png = dir / "screen.png";
  if (!tavix::testing::grab_screen(display, png)) return {};
  return QImage(QString::fromStdString(png.string()));
}

// How far the picture is from the bars: of the pixels inside the video
// that show one of the seven coloured bars (white, yellow, cyan, green,
// magenta, red, blue), each bar's share should be a seventh; the largest
// difference, or 1 when few pixels show a bar at all.
double bars_error(const QImage& screen) {
  static constexpr int kBars[7][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                      {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};
  if (screen.isNull()) return 1.0;
  long count[7] = {};
  long all = 0, coloured = 0;
  for (int y = kVideoTop; y < kVideoBottom; ++y) {
    for (int x = kVideoLeft; x < kVideoRight; ++x) {
      const QColor c = screen.pixelColor(x, y);
      ++all;
      for (int b = 0; b < 7; ++b) {
        if (std::abs(c.red() - kBars[b][0]) < 32 && std::abs(c.green() - kBars[b][1]) < 32 &&
            std::abs(c.blue() - kBars[b][2]) < 32) {
          ++count[b];
          ++coloured;
          break;
        }
      }
    }
  }
  // Seven of the eight bars are coloured: most of the rectangle shows them.
  if (coloured * 10 < all * 7) return 1.0;
  double worst = 0;
  for (long n : count) worst = std::max(worst, std::abs(static_cast<double>(n) / static_cast<double>(coloured) - 1.0 / 7));
  return worst;
}

bool tile_colour(const QColor& c) {
  for (tavix::ui::Colour t : {tavix::iconic::kTilePlain, tavix::iconic::kTileMissing, tavix::iconic::kTileCurrent}) {
    if (c.red() == tavix::ui::red_of(t) && c.green() == tavix::ui::green_of(t) && c.blue() == tavix::ui::blue_of(t)) {
      return true;
    }
  }
  return false;
}

// The tiles of the move list on the screen, in slot order: each tile's
// frame is one piece of its fill colour around its picture area.
std::vector<QRect> tiles_on(const QImage& screen) {
  std::vector<QRect> found;
  if (screen.isNull()) return found;
  const int w = std::min(screen.width(), 900), h = std::min(screen.height(), 800);
  std::vector<char> seen(static_cast<std::size_t>(w * h), 0);
  for (int y0 = 0; y0 < h; ++y0) {
    for (int x0 = 0; x0 < w; ++x0) {
      if (seen[static_cast<std::size_t>(y0 * w + x0)] || !tile_colour(screen.pixelColor(x0, y0))) continue;
      QRect box(x0, y0, 1, 1);
      std::vector<std::pair<int, int>> todo{{x0, y0}};
      seen[static_cast<std::size_t>(y0 * w + x0)] = 1;
      while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        box |= QRect(x, y, 1, 1);
        const int nx[4] = {x + 1, x - 1, x, x}, ny[4] = {y, y, y + 1, y - 1};
        for (int k = 0; k < 4; ++k) {
          if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
          char& s = seen[static_cast<std::size_t>(ny[k] * w + nx[k])];
          if (s || !tile_colour(screen.pixelColor(nx[k], ny[k]))) continue;
          s = 1;
          todo.emplace_back(nx[k], ny[k]);
        }
      }
      if (box.width() >= 60 && box.height() >= 45) found.push_back(box);
    }
  }
  std::sort(found.begin(), found.end(), [](const QRect& a, const QRect& b) {
    return std::abs(a.top() - b.top()) > 10 ? a.top() < b.top() : a.left() < b.left();
  });
  return found;
}

// The centre of the pixels of one colour (none: (-1, -1)).
QPoint centre_of_colour(const QImage& screen, int r, int g, int b) {
  long sx = 0, sy = 0, n = 0;
  for (int y = 0; y < screen.height(); ++y) {
    for (int x = 0; x < screen.width(); ++x) {
      const QColor c = screen.pixelColor(x, y);
      if (c.red() == r && c.green() == g && c.blue() == b) sx += x, sy += y, ++n;
    }
  }
  return n == 0 ? QPoint(-1, -1) : QPoint(static_cast<int>(sx / n), static_cast<int>(sy / n));
}

// The root window of `display`, as a decimal X window id ("" when unknown).
std::string root_window(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  std::string id;
  if (c != nullptr && xcb_connection_has_error(c) == 0) {
    const xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (it.rem > 0) id = std::to_string(it.data->root);
  }
  if (c != nullptr) xcb_disconnect(c);
  return id;
}

// The size of a JPEG file as Debian's djpeg decodes it ({0, 0} when it cannot).
std::pair<int, int> djpeg_size(const fs::path& file) {
  const std::string cmd = "djpeg -pnm '" + file.string() + "' 2>/dev/null | head -c 32";
  std::string out;
  if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[64];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  int w = 0, h = 0;
  if (std::sscanf(out.c_str(), "P6 %d %d", &w, &h) != 2) return {0, 0};
  return {w, h};
}

TEST_F(WindowIconic, SlotsAndLiveVideoInTheRealProgram) {
  // A file with six slots, a title in the code page and two of the demo
  // rig's axes, as the program writes it.
  const std::string settings =
      "<?xml version=\"1.0\" encoding=\"Windows-1251\" ?>\n<!--Tavix: iconic settings file-->\n"
      "<iconic>\n\t<move_list_capacity>6</move_list_capacity>\n\n\t<title id=\"1\">Crane \xD1\xFA\xB8\xEC\xEA\xE0"
      "</title>\n\n\t<axis>Axis 1</axis>\n\t<axis>Axis 3</axis>\n</iconic>\n";
  tavix::testing::write_file(icons() / "iconic.xml", settings);
  fs::copy_file(home_ / "jobs" / "demo.job", icons() / "1.job");
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));

  // The bars are live in the picture.
  double error = 1;
  const bool live = tavix::testing::wait_until(
      [&] {
        error = bars_error(screen_now(x_.display(), dir_.path()));
        return error < 0.05;
      },
      seconds(30));
  tavix::testing::grab_for_review(x_.display(), "iconic_start.png");
  ASSERT_TRUE(live) << "bars off by " << error << "\n" << context();

  // SAVE to slot 2: the current move becomes 2.job.
  std::vector<QRect> tiles;
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        tiles = tiles_on(screen_now(x_.display(), dir_.path()));
        return tiles.size() >= 6;
      },
      seconds(20)))
      << tiles.size() << " tiles\n" << context();
  x_.click(tiles[1].center().x(), tiles[1].center().y());
  // A slot without a title asks for one first: Cancel stores none.
  const std::string title = save_asks_title();
  ASSERT_FALSE(title.empty());
  tavix::testing::grab_for_review(x_.display(), "iconic_save.png");
  x_.click_in(title, 265, 88);  // Cancel
  ASSERT_TRUE(tavix::testing::wait_until([&] { return fs::exists(icons() / "2.job"); }, seconds(20))) << context();
  // LOAD reads it back (the button is enabled at the window's next idle
  // pass: clicked until the read is logged).
  // (the folder as the configuration names it, relative to the home folder)
  const std::string read_line = "Read in icon job \"iconjobs/2.job\" ok";
  const bool read = tavix::testing::wait_until(
      [&] {
        x_.click(kLoadX, kButtonsY);
        return log().find(read_line) != std::string::npos;
      },
      seconds(20));
  tavix::testing::grab_for_review(x_.display(), "iconic_load.png");
  ASSERT_TRUE(read) << context();
  // DELETE asks; Yes removes it.
  const std::vector<std::string> before = x_.windows("^Iconic Window$");
  std::string question;
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        x_.click(kDeleteX, kButtonsY);
        question = x_.window("^Iconic Window$", before, std::chrono::milliseconds(300));
        return !question.empty();
      },
      seconds(20)))
      << context();
  x_.focus(question);
  x_.key("Return");
  ASSERT_TRUE(tavix::testing::wait_until([&] { return !fs::exists(icons() / "2.job"); }, seconds(20))) << context();
  EXPECT_TRUE(fs::exists(icons() / "1.job"));

  // At the end the settings go back as they came.
  x_.stop_program();
  EXPECT_EQ(tavix::testing::read_file(icons() / "iconic.xml"), settings);
}

}  // namespace

namespace {

// A still dragged from the live picture onto tile 2 (a job) becomes 2.jpg,
// the whole frame, and the tile shows it; dropped on tile 3 (no job) it
// writes nothing. A browse forward held on the transport strip and let go
// above the strip stops. TITLE stores what was typed.
TEST_F(WindowIconic, StillsTilesTransportAndTitleInTheRealProgram) {
  tavix::testing::write_file(icons() / "iconic.xml",
                             "<?xml version=\"1.0\" encoding=\"Windows-1251\" ?>\n<iconic>\n"
                             "\t<move_list_capacity>6</move_list_capacity>\n</iconic>\n");
  fs::copy_file(home_ / "jobs" / "demo.job", icons() / "1.job");
  fs::copy_file(home_ / "jobs" / "demo.job", icons() / "2.job");
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  std::vector<QRect> tiles;
  QImage screen;
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        screen = screen_now(x_.display(), dir_.path());
        tiles = tiles_on(screen);
        return tiles.size() >= 6 && bars_error(screen) < 0.05;
      },
      seconds(30)))
      << tiles.size() << " tiles\n" << context();

  // Drag: press on the live picture, move in steps onto tile 2, let go.
  auto drag_to = [&](const QRect& tile) {
    const int x0 = (kVideoLeft + kVideoRight) / 2, y0 = (kVideoTop + kVideoBottom) / 2;
    const int x1 = tile.center().x(), y1 = tile.center().y();
    std::string cmd = "mousemove --sync " + std::to_string(x0) + " " + std::to_string(y0) + " mousedown 1";
    for (int i = 1; i <= 5; ++i) {
      cmd += " mousemove --sync " + std::to_string(x0 + (x1 - x0) * i / 5) + " " + std::to_string(y0 + (y1 - y0) * i / 5);
    }
    cmd += " mouseup 1";
    (void)x_.xdo(cmd);
  };
  // A synthetic drag can be lost whole when the program is slow to take the
  // press (a loaded machine): the operator would drag again, so does the test.
  bool dropped = false;
  for (int attempt = 0; attempt < 3 && !dropped; ++attempt) {
    drag_to(tiles[1]);
    dropped = tavix::testing::wait_until([&] { return fs::exists(icons() / "2.jpg"); }, seconds(10));
  }
  ASSERT_TRUE(dropped) << context();
  EXPECT_EQ(djpeg_size(icons() / "2.jpg"), std::make_pair(640, 480));
  // The tile shows the bars: most of its picture area is one of the bars' colours.
  bool shown = tavix::testing::wait_until(
      [&] {
        screen = screen_now(x_.display(), dir_.path());
        const QRect t = tiles[1].adjusted(10, 10, -10, -26);
        long bar = 0, all = 0;
        for (int y = t.top(); y <= t.bottom(); ++y) {
          for (int x = t.left(); x <= t.right(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            ++all;
            const bool saturated = (c.red() > 200 || c.red() < 40) && (c.green() > 200 || c.green() < 40) &&
                                   (c.blue() > 200 || c.blue() < 40);
            bar += saturated ? 1 : 0;
          }
        }
        return all > 0 && bar * 10 > all * 6;
      },
      seconds(20));
  tavix::testing::grab_for_review(x_.display(), "iconic_dropped.png");
  EXPECT_TRUE(shown) << context();

  drag_to(tiles[2]);
  (void)x_.xdo("mousemove --sync 600 600");
  EXPECT_FALSE(fs::exists(icons() / "3.jpg"));

  // Slot 2's move read in (LOAD is enabled at the window's next idle pass).
  // (On a loaded machine the refused drag may still hold the pointer when
  // the first click comes: the tile is chosen again with each LOAD.)
  const bool read = tavix::testing::wait_until(
      [&] {
        x_.click(tiles[1].center().x(), tiles[1].center().y());
        x_.click(kLoadX, kButtonsY);
        return log().find("Read in icon job \"iconjobs/2.job\" ok") != std::string::npos;
      },
      seconds(30));
  ASSERT_TRUE(read) << context();

  // Browse forward (the seventh button: three buttons right of Stop, whose
  // square is the strip's one dark red) held, taken above the strip, let go.
  screen = screen_now(x_.display(), dir_.path());
  const QPoint stop = centre_of_colour(screen, 150, 50, 50);
  const QPoint run = centre_of_colour(screen, 20, 150, 20);
  ASSERT_GE(stop.x(), 0) << context();
  ASSERT_GT(run.x(), stop.x()) << context();
  const int bw = run.x() - stop.x();
  const int fx = stop.x() + 3 * bw, fy = stop.y();
  (void)x_.xdo("mousemove --sync " + std::to_string(fx) + " " + std::to_string(fy) + " mousedown 1 mousemove --sync " +
               std::to_string(fx) + " " + std::to_string(fy - 60) + " mousemove --sync " + std::to_string(fx - 40) +
               " " + std::to_string(fy - 120) + " mouseup 1");
  const bool stopped = tavix::testing::wait_until(
      [&] { return log().find("Browse button let go: browse stopped") != std::string::npos; }, seconds(20));
  tavix::testing::grab_for_review(x_.display(), "iconic_browse.png");
  EXPECT_TRUE(stopped) << context();

  // Held again until the controller browses (a browse the strip holds goes
  // on while it is held), then the keyboard taken from
  // the program (given to the screen's root window): the browse stops
  // while the button is still down.
  const std::string let_go = "Browse button let go: browse stopped";
  const std::size_t stops = tavix::testing::count_of(log(), let_go);
  const std::size_t from = states().size();
  (void)x_.xdo("mousemove --sync " + std::to_string(fx) + " " + std::to_string(fy) + " mousedown 1");
  const bool browsing = tavix::testing::wait_until(
      [&] {
        const std::vector<int> s = states();
        return std::find(s.begin() + static_cast<std::ptrdiff_t>(std::min(from, s.size())), s.end(), 40) != s.end();
      },
      seconds(20));
  (void)x_.xdo("windowfocus " + root_window(x_.display()));
  const bool stopped_unfocused = tavix::testing::wait_until(
      [&] { return tavix::testing::count_of(log(), let_go) > stops; }, seconds(20));
  (void)x_.xdo("mouseup 1");
  EXPECT_TRUE(browsing) << context();
  EXPECT_TRUE(stopped_unfocused) << "the browse went on with the program out of focus\n" << context();
  // Held, the strip is the browse's holder: nothing else stopped it.
  EXPECT_EQ(log().find("nothing holds it any more"), std::string::npos) << context();
  x_.focus(main_);

  // TITLE on slot 2: the dialog takes the typed title; it is stored at once.
  x_.click(tiles[1].center().x(), tiles[1].center().y());
  const std::vector<std::string> before = x_.windows("^Title$");
  std::string dialog;
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        x_.click(kTitleX, kTitleY);
        dialog = x_.window("^Title$", before, std::chrono::milliseconds(300));
        return !dialog.empty();
      },
      seconds(20)))
      << context();
  x_.focus(dialog);
  x_.key("ctrl+a");
  x_.type("Crane up");
  x_.click_in(dialog, 55, 88);  // OK
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] { return tavix::testing::read_file(icons() / "iconic.xml").find(">Crane up</title>") != std::string::npos; },
      seconds(20)))
      << tavix::testing::read_file(icons() / "iconic.xml") << context();
  tavix::testing::grab_for_review(x_.display(), "iconic_title.png");
  x_.stop_program();
}

}  // namespace

namespace {

// The size of window `id` ({0, 0} when xdotool cannot tell).
std::pair<int, int> window_size(tavix::testing::XSession& x, const std::string& id) {
  const std::string out = x.xdo("getwindowgeometry " + id);
  int w = 0, h = 0;
  const std::size_t at = out.find("Geometry: ");
  if (at == std::string::npos || std::sscanf(out.c_str() + at, "Geometry: %dx%d", &w, &h) != 2) return {0, 0};
  return {w, h};
}

// On an empty move, WAY POINT's SET START and SET END make a move of two
// waypoints where the rig stands. A jog button held while the dialog is
// closed by its close box stops its axis before the mouse is let go. SCALE
// typed to 0:00:08.00 at 25 frames a second (the program's rate for a
// new move) makes its end frame 200. The move is saved to slot 1 and read back to see it.
TEST_F(WindowIconic, WaypointsJogAndScaleInTheRealProgram) {
  tavix::testing::write_file(icons() / "iconic.xml",
                             "<?xml version=\"1.0\" encoding=\"Windows-1251\" ?>\n<iconic>\n"
                             "\t<move_list_capacity>6</move_list_capacity>\n</iconic>\n");
  add_settings("*DefaultFps: 25\n");
  ASSERT_NO_FATAL_FAILURE(start(tavix::testing::Road::BuiltInCore));
  std::vector<QRect> tiles;
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        tiles = tiles_on(screen_now(x_.display(), dir_.path()));
        return tiles.size() >= 6;
      },
      seconds(30)))
      << tiles.size() << " tiles\n" << context();
  ASSERT_NO_FATAL_FAILURE(close_welcome_box());

  const auto open_dialog = [&](int x, const std::string& title) {
    const std::vector<std::string> before = x_.windows(title);
    std::string id;
    EXPECT_TRUE(tavix::testing::wait_until(
        [&] {
          x_.click(x, kBottomButtonsY);
          id = x_.window(title, before, std::chrono::milliseconds(300));
          return !id.empty();
        },
        seconds(20)))
        << title << "\n" << context();
    return id;
  };
  std::string waypoint = open_dialog(kWayPointX, "^Waypoint$");
  ASSERT_FALSE(waypoint.empty());
  auto [width, height] = window_size(x_, waypoint);
  ASSERT_GT(height, 100) << context();
  // The main button: the lowest row's left button.
  const auto press_main = [&] { x_.click_in(waypoint, 50, height - 32); };

  // SET START: the start stored, the end appended and gone to.
  press_main();
  const bool started = tavix::testing::wait_until(
      [&] { return log().find("Storing current line 0 of 2") != std::string::npos; }, seconds(20));
  tavix::testing::grab_for_review(x_.display(), "iconic_set_start.png");
  ASSERT_TRUE(started) << context();
  // SET END once the go-to to the end is done (the button is off meanwhile).
  const bool ended = tavix::testing::wait_until(
      [&] {
        press_main();
        return log().find("Storing current line 1 of 2") != std::string::npos;
      },
      seconds(30));
  tavix::testing::grab_for_review(x_.display(), "iconic_set_end.png");
  ASSERT_TRUE(ended) << context();

  // The first axis's "+" held, the dialog closed by its close box: the
  // axis stops while the button is still down.
  const std::string jog = "Jog axis 0 code 1 answered", stop = "Jog axis 0 code 0 answered";
  const std::size_t stops = tavix::testing::count_of(log(), stop);
  (void)x_.xdo("mousemove --window " + waypoint + " 260 23 mousedown 1");
  const bool jogging =
      tavix::testing::wait_until([&] { return log().find(jog) != std::string::npos; }, seconds(20));
  EXPECT_TRUE(jogging) << context();
  ASSERT_TRUE(x_.close_window(waypoint));
  const bool stopped = tavix::testing::wait_until(
      [&] { return tavix::testing::count_of(log(), stop) > stops && x_.windows("^Waypoint$").empty(); }, seconds(20));
  tavix::testing::grab_for_review(x_.display(), "iconic_jog_closed.png");
  (void)x_.xdo("mouseup 1");
  ASSERT_TRUE(stopped) << "the jog went on with its dialog closed\n" << context();

  // SCALE: every field cleared, 8 typed into the seconds, SCALE.
  const std::string scale = open_dialog(kScaleX, "^Scale$");
  ASSERT_FALSE(scale.empty());
  x_.focus(scale);
  for (int field = 0; field < 4; ++field) {
    x_.click_in(scale, 40 + field * 70, 54);
    x_.key("Delete");
  }
  x_.click_in(scale, 180, 54);
  x_.type("8");
  tavix::testing::grab_for_review(x_.display(), "iconic_scale.png");
  x_.click_in(scale, 95, 156);  // SCALE

  // The move saved to slot 1 (no title: the question is cancelled).
  x_.click(tiles[0].center().x(), tiles[0].center().y());
  const std::string title = save_asks_title();
  ASSERT_FALSE(title.empty());
  x_.click_in(title, 265, 88);  // Cancel
  ASSERT_TRUE(tavix::testing::wait_until([&] { return fs::exists(icons() / "1.job"); }, seconds(20))) << context();
  x_.stop_program();

  const tavix::testing::SavedJob saved = tavix::testing::read_saved_job(icons() / "1.job");
  ASSERT_EQ(saved.lines.size(), 2u) << context();
  EXPECT_EQ(saved.move_speed, 25.0f);
  EXPECT_EQ(saved.lines[0].time, 0.0f);
  EXPECT_EQ(saved.lines[1].time, 200.0f);
  // Both where the rig stood: the demo rig's axes at rest where the
  // program found them.
  EXPECT_EQ(saved.lines[0].pos, saved.lines[1].pos);
}

}  // namespace

namespace {

using tavix::testing::Road;

// The settings data base of the box profiles, whatever case its name has.
fs::path hhb_file(const fs::path& home) {
  for (const auto& e : fs::recursive_directory_iterator(home)) {
    std::string name = e.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "hhb.dbf") return e.path();
  }
  return {};
}

// The launcher with a hand-held box: a USB stick whose first button every
// box profile maps to the box's browse-forward key (function 90), on
// either road to the controller.
class WindowIconicBox : public tavix::testing::ProgramWindowTest<::testing::TestWithParam<Road>> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepare_home("*Iconic: Default\n*Debug: 21\n*Joystick: TRUE\n"));
    fs::create_directories(icons());
    program_env_.push_back("TAVIX_TEST_VIDEO=bars");
    program_env_.push_back("TAVIX_HID_SYSFS=" + tree_.sysfs().string());
    program_env_.push_back("TAVIX_HID_DEV=/dev");
    const fs::path hhb = hhb_file(home_);
    ASSERT_FALSE(hhb.empty());
    const std::string image = tavix::testing::read_file(hhb);
    tavix::storage::HhbProfiles p;
    ASSERT_NE(tavix::storage::decode_hhb_image(
                  tavix::ByteSpan(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()), p),
              tavix::storage::HhbDecode::Short);
    for (auto& m : p.joystick_maps) m.buttons[1] = kBrowseForward + 1;  // by its usage, 1
    const std::vector<std::uint8_t> out = tavix::storage::hhb_image(p);
    tavix::testing::write_file(hhb, std::string(out.begin(), out.end()));
    stick_ = tree_.add(tavix::testing::signed_stick_descriptor(), "0003:0000044F:0000B10A", "Test Stick");
    ASSERT_GE(stick_, 0);
  }
  fs::path icons() const { return home_ / "iconjobs"; }
  // The stick at rest with its first button down or up.
  bool button(bool down) { return tree_.send(stick_, {1, 0, 0, 0, 0, static_cast<std::uint8_t>(down ? 1 : 0), 0}); }

  static constexpr int kBrowseForward = 90;
  static constexpr int kBrowsing = 40;  // the controller's run state while it browses
  tavix::testing::HidTree tree_{dir_.path()};
  int stick_ = -1;
};

TEST_P(WindowIconicBox, BrowseKeyBrowsesTheSlotsMoveAndItsReleaseStops) {
  tavix::testing::write_file(icons() / "iconic.xml",
                             "<?xml version=\"1.0\" encoding=\"Windows-1251\" ?>\n<iconic>\n"
                             "\t<move_list_capacity>6</move_list_capacity>\n</iconic>\n");
  fs::copy_file(home_ / "jobs" / "demo.job", icons() / "1.job");
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  ASSERT_NO_FATAL_FAILURE(close_welcome_box());
  ASSERT_TRUE(tavix::testing::wait_until([&] { return log().find("Found HID Joystick") != std::string::npos; },
                                         seconds(30)))
      << context();
  std::vector<QRect> tiles;
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        tiles = tiles_on(screen_now(x_.display(), dir_.path()));
        return tiles.size() >= 6;
      },
      seconds(30)))
      << tiles.size() << " tiles\n" << context();
  // Slot 1's move (the demo move) read in.
  ASSERT_TRUE(tavix::testing::wait_until(
      [&] {
        x_.click(tiles[0].center().x(), tiles[0].center().y());
        x_.click(kLoadX, kButtonsY);
        return log().find("Read in icon job \"iconjobs/1.job\" ok") != std::string::npos;
      },
      seconds(30)))
      << context();

  // Held (report after report: the first few settle): the controller
  // browses the move.
  const std::size_t from = states().size();
  const bool moving = tavix::testing::wait_until(
      [&] {
        if (!button(true)) return false;
        const std::vector<int> s = states();
        return std::find(s.begin() + static_cast<std::ptrdiff_t>(std::min(from, s.size())), s.end(), kBrowsing) !=
               s.end();
      },
      seconds(30));
  tavix::testing::grab_for_review(x_.display(), "iconic_box_browse.png");
  ASSERT_TRUE(moving) << context();
  EXPECT_EQ(log().find("Browse button let go"), std::string::npos) << "stopped while held\n" << context();

  // Let go: the browse stops and the controller comes to rest.
  EXPECT_TRUE(tavix::testing::wait_until(
      [&] {
        return button(false) && log().find("Browse button let go: browse stopped") != std::string::npos &&
               states().back() == tavix::testing::run_state::kStopped;
      },
      seconds(30)))
      << context();
  EXPECT_EQ(log().find("is not part of this build"), std::string::npos) << context();
}

INSTANTIATE_TEST_SUITE_P(Roads, WindowIconicBox, ::testing::Values(Road::BuiltInCore, Road::KeldrunProcess),
                         tavix::testing::road_name);

}  // namespace
