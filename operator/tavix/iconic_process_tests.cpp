// The icon-grid launcher in the real operator program on its own virtual
// screen, driven from outside with real clicks: with "Iconic: Default" the
// Iconic Window shows at start with the test pattern live, SAVE stores the
// current move as slot 2's job, LOAD reads it back, DELETE asks and removes
// it, and the settings file read at start is written back unchanged at exit.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "operator/storage/fresh_settings.h"
#include "operator/tavix/demo_home.h"
#include "operator/tavix/x_session_test_support.h"
#include "testing/temp_dir.h"
#include "operator/tavix/screen_grab_test_support.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// Places on the 1280 x 1024 screen of the maximised main window showing the
// Iconic Window (its template laid out in the screen's dialog font): the
// centres of slots 1 and 2 (cells of 134 x 104 from the list's corner), the
// row of LOAD, SAVE and DELETE, and a rectangle inside the fitted video's
// bars (the counter strip below them left out).
constexpr int kSlotY = 103;
constexpr int kSlot2X = 234;
constexpr int kButtonsY = 404;
constexpr int kLoadX = 977;
constexpr int kSaveX = 1062;
constexpr int kDeleteX = 1145;
constexpr int kVideoLeft = 972, kVideoTop = 174, kVideoRight = 1234, kVideoBottom = 340;

class WindowIconic : public tavix::testing::ProgramWindowTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepare_home("*Iconic: Default\n*Debug: 21\n"));
    fs::create_directories(icons());
    program_env_.push_back("TAVIX_TEST_VIDEO=bars");
  }
  fs::path icons() const { return home_ / "iconjobs"; }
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
  x_.click(kSlot2X, kSlotY);
  x_.click(kSaveX, kButtonsY);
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
