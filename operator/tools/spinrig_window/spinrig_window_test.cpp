/*
 * Checks the custom angle rows as plain data, the two view painters by finding dots in an
 * off-screen picture, and the display by working its real controls. The fixture builds the display
 * in a top-level window, answers its file dialogs from members and gathers message boxes as texts.
 * Tests then send mouse and key input and read the outcome from the one shared spin rig state, the
 * lists' models and the controls' own texts. That rig state, the fonts, the timecode base and the
 * message hooks outlive a test, so the fixture resets or restores them. Services whose answers
 * shape the controls have to be in place before the display is built.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "operator/storage/storage_messages.h"
#include "operator/tools/spinrig_window/custom_angles.h"
#include "operator/tools/spinrig_window/spin_views.h"
#include "operator/tools/spinrig_window/spinrig_display.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/text_fit.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/scale_slider.h"
#include "operator/widgets/timecode_but.h"
#include "operator/widgets/timecode_text.h"
#include "operator/widgets/window_metrics.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::tools {
namespace {

// Callers assert the result, so an editor that does not open or close in time ends the test there,
// before `editor()` is dereferenced or an old model is compared.
bool wait_for(const std::function<bool()>& done) { return ui::run_until(done, 20000); }

// Takes the stored texts, not numbers, so a comparison also checks the three-decimal form; heights
// are left out and need their own check.
std::vector<std::string> angles(const CustomAngleRows& r) {
  std::vector<std::string> out;
  for (const CustomAngleRow& row : r.rows) out.push_back(row.angle);
  return out;
}

// Puts the texts in as given, without sorting or formatting, so callers pass ascending angles
// already written with three decimals. Every height starts as "0.000".
CustomAngleRows rows_of(std::initializer_list<const char*> a) {
  CustomAngleRows r;
  for (const char* t : a) r.rows.push_back({t, "0.000"});
  return r;
}

TEST(CustomAngles, NextAngleContinuesTheLastDifference) {
  struct Case {
    CustomAngleRows rows;
    const char* next;
  };
  // No row gives 0. A single row of 30 is measured from 0, so 30 + 30 = 60. With 10 and 25 the
  // last difference is 15, so 25 + 15 = 40.
  std::vector<Case> cases = {{rows_of({}), "0.000"}, {rows_of({"30.000"}), "60.000"},
                             {rows_of({"10.000", "25.000"}), "40.000"}};
  // Taken by non-const reference because `add_next` appends to the case's own rows.
  for (Case& k : cases) {
    const int at = k.rows.add_next();
    EXPECT_EQ(at, k.rows.count() - 1);
    EXPECT_EQ(k.rows.rows.back().angle, k.next);
    EXPECT_EQ(k.rows.rows.back().height, "0.000");
    // The new row also becomes the marked one, so an edit that follows works on it.
    EXPECT_EQ(k.rows.selection, k.rows.count() - 1);
  }
  // At the row limit `add_next` returns -1 and adds nothing; a caller has to test for that before
  // using the result as an index.
  CustomAngleRows full;
  for (int i = 0; i < kCustomAngleRows; ++i) full.rows.push_back({});
  EXPECT_EQ(full.add_next(), -1);
  EXPECT_EQ(full.count(), kCustomAngleRows);
}

TEST(CustomAngles, AStoredEditIsReSortedAndABadTextChangesNothing) {
  CustomAngleRows r = rows_of({"10.000", "20.000", "30.000"});
  // The arguments are row, column (0 the angle, 1 the height) and typed text; the result is where
  // the row ends up. Row 1 goes from 20 to 35, passes 30 and lands at index 2.
  EXPECT_EQ(r.store(1, 0, "35"), 2);
  EXPECT_EQ(angles(r), (std::vector<std::string>{"10.000", "30.000", "35.000"}));
  // A height edit keeps the angle and goes after equal angles.
  r = rows_of({"10.000", "10.000", "20.000"});
  // Even with its angle untouched the row is placed again: it leaves index 0 and goes behind the
  // other 10.000, still before 20.000, so its index becomes 1. A caller that kept the old index
  // would then point at the wrong row.
  EXPECT_EQ(r.store(0, 1, "1.5"), 1);
  EXPECT_EQ(r.rows[1].height, "1.500");
  EXPECT_EQ(r.rows[0].height, "0.000");
  struct Case {
    const char* typed;
    const char* stored;  // null: refused
  };
  // Text made only of digits, dots and minus signs is accepted and its leading number counts:
  // "1-2" stops at the second sign and gives 1, "1.2.3" gives 1.2, and nothing at all gives 0. A
  // letter or a space refuses the whole text, even where a number could be read from the front.
  for (const Case& k : {Case{"1-2", "1.000"}, Case{"1.2.3", "1.200"}, Case{"", "0.000"}, Case{"-4.5", "-4.500"},
                        Case{"12a", nullptr}, Case{"1e3", nullptr}, Case{" 5", nullptr}}) {
    // A fresh row for each text, so a refused one has to leave exactly 7.000 behind.
    CustomAngleRows one = rows_of({"7.000"});
    const int at = one.store(0, 0, k.typed);
    if (k.stored == nullptr) {
      EXPECT_EQ(at, -1) << k.typed;
      EXPECT_EQ(one.rows[0].angle, "7.000");
    } else {
      EXPECT_EQ(one.rows[0].angle, k.stored) << k.typed;
    }
  }
}

// Gives each test a fresh rig and an empty top-level window, and puts the process-wide state back
// afterwards. A test calls `build` itself, which leaves it room to set services, settings or fonts
// first.
class SpinRigWindowTest : public ::testing::Test {
 protected:
  // The saved values are read before a test can change them. The window comes last, and if it
  // cannot be created the test body is skipped while `TearDown` still runs.
  void SetUp() override {
    ui::ensure_application();
    reset_spin_rig();
    saved_fps_ = widgets::widget_state().timecode_base_fps;
    saved_font_ = widgets::window_metrics().dialog_font;
    // Answers Ok at once, so no box waits for a user; the text is kept so that a test can check
    // that an error was reported.
    old_box_ = ui::set_message_box_hook([this](const ui::BoxRequest& r) {
      boxes_.push_back(r.text);
      return ui::BoxAnswer::Ok;
    });
    // The storage code reports through its own two callbacks. Errors join the other boxes, while
    // success messages are kept apart in `informs_`.
    storage::storage_messages().error_box = [this](const std::string& t) { boxes_.push_back(t); };
    storage::storage_messages().inform_box = [this](const std::string& t) { informs_.push_back(t); };
    // The corners (20, 20) and (920, 620) make an area of 900 x 600, the default size of `build`.
    ASSERT_TRUE(top_.create(nullptr, {20, 20, 920, 620}, 0, "spin rig", ui::WindowKind::TopLevel));
    top_.show();
  }
  // The display goes first, while the window holding its controls still exists. The message hooks
  // capture `this`, so they must be gone before the fixture is.
  void TearDown() override {
    destroy_spin_rig_display();
    reset_spinrig_display_services();
    // The window may be absent, because this also runs after a failed creation in `SetUp`.
    if (top_.created()) top_.destroy();
    ui::set_message_box_hook(old_box_);
    storage::reset_storage_messages();
    reset_spin_rig();
    widgets::widget_state().timecode_base_fps = saved_fps_;
    widgets::window_metrics().dialog_font = saved_font_;
  }
  // Sets just these two services and leaves the others as the test filled them. Both callbacks
  // read the members when called, so a test can change `file_` or `running_` after the build.
  void build(int w = 900, int h = 600) {
    spinrig_display_services().choose_file = [this](bool, const std::string&) { return file_; };
    spinrig_display_services().shoot_running = [this] { return running_; };
    build_spin_rig_display(top_, w, h, false);
  }
  ui::Window top_;
  std::vector<std::string> boxes_, informs_;
  // What the file dialog answers next; empty stands for a cancelled dialog.
  std::string file_;
  bool running_ = false;
  float saved_fps_ = 0.0f;
  ui::Font saved_font_;
  ui::MessageBoxHook old_box_;
};

// On the area the layout was drawn for, on a smaller one and in a larger
// font, every text of the display fits its control and no two controls
// overlap; an area too small for the texts scrolls the display.
TEST_F(SpinRigWindowTest, EveryTextFitsAndNothingOverlapsAtAnySizeAndFont) {
  struct Case {
    int width, height, font_px;
    bool scrolls;
  };
  for (const Case& c : {Case{900, 600, 13, false}, Case{640, 480, 13, true}, Case{900, 600, 20, true},
                        Case{1400, 1000, 20, false}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " font " + std::to_string(c.font_px));
    // The display builds its controls only on a first call, so the previous case's controls have
    // to go before another size and font can be tried from scratch.
    destroy_spin_rig_display();
    // Set before `build`, since the sizes the texts need depend on this font, and `spinrig_needs`
    // below is read with the same one.
    widgets::window_metrics().dialog_font = ui::Font{"Sans Serif", c.font_px, 400};
    top_.move(ui::Rect{20, 20, 20 + c.width, 20 + c.height});
    build(c.width, c.height);
    ui::process_events();
    EXPECT_EQ(ui::describe(ui::clipped_texts(top_)), "");
    for (const std::string& f : ui::layout_faults(top_)) {
      if (f.rfind("the window ", 0) != 0) ADD_FAILURE() << f;  // the test's own window may pass the screen's edge
    }
    const SpinRigLayout l = spinrig_layout(c.width, c.height, spinrig_needs());
    // Growing past the area in either direction is enough to scroll. The 20 pixel font does so at
    // 900 x 600 but finds room at 1400 x 1000.
    EXPECT_EQ(l.width > c.width || l.height > c.height, c.scrolls);
    // The custom list's last button stays in the lift column.
    EXPECT_LE(spinrig_display_control("Lift Edit height")->rect().right, l.lift_x + l.lift_w);
    // The lowest row of the settings column leaves at least 25 pixels under it, measured in the
    // whole, possibly scrolled, height.
    EXPECT_LE(spinrig_display_control("Table Vertical Offset (m):")->rect().bottom, l.height - 25);
  }
}

TEST_F(SpinRigWindowTest, TheLayoutFollowsTheAreaAndNeverGoesNegative) {
  // Without needs the plain sizes apply, so these numbers do not depend on a font. The columns
  // follow from the view side: 12 + 240 + 12 = 264 for the lift, then 264 + 240 + 12 = 516 for the
  // settings.
  const SpinRigLayout l = spinrig_layout(900, 600);
  EXPECT_EQ(l.view, 240);
  EXPECT_EQ(l.lift_x, 264);
  EXPECT_EQ(l.settings_x, 516);
  // The picture runs from 12 to 250, so it is 238 wide and 240 high: two pixels narrower than its
  // column.
  EXPECT_EQ(l.spin_view, (ui::Rect{12, 92, 250, 332}));
  // An area too small for any view gives a side of 0, and the columns' positions must stay usable
  // as well.
  const SpinRigLayout tiny = spinrig_layout(60, 200);
  EXPECT_EQ(tiny.view, 0);
  EXPECT_GE(tiny.lift_x, 0);
  const SpinRigLayout wide = spinrig_layout(1920, 1080);
  EXPECT_EQ(wide.view, 616);
}

// Green pixels of a view picture, as angles about a centre (degrees, 0
// straight below, 90 to the right).
struct Blob {
  // The mean position of the blob's pixels, with y growing downwards; each test turns it into an
  // angle about its own view's centre.
  double x, y;
};
// Finds connected areas of the exact dot colour by flood fill and returns the centres of those
// with a dot's size. Blended edge pixels do not match, so a blob may be a little smaller than the
// dot drawn.
std::vector<Blob> green_blobs(const ui::Image& img) {
  std::vector<Blob> blobs;
  std::vector<char> seen(static_cast<std::size_t>(img.width() * img.height()), 0);
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      if (seen[static_cast<std::size_t>(y * img.width() + x)] || img.pixel(x, y) != kViewDots) continue;
      // The pixel count and the coordinate sums give the centre, and the four limits give the
      // extent for the size test at the end.
      long n = 0;
      double sx = 0, sy = 0;
      int x0 = x, x1 = x, y0 = y, y1 = y;
      std::vector<std::pair<int, int>> todo{{x, y}};
      seen[static_cast<std::size_t>(y * img.width() + x)] = 1;
      while (!todo.empty()) {
        // The pair is copied out before `pop_back`, which would leave a reference to it dangling.
        auto [px, py] = todo.back();
        todo.pop_back();
        ++n, sx += px, sy += py;
        x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
        // Only the four direct neighbours join a blob; pixels that touch at a corner alone start
        // another one.
        for (auto [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
          const int qx = px + dx, qy = py + dy;
          if (qx < 0 || qy < 0 || qx >= img.width() || qy >= img.height()) continue;
          char& s = seen[static_cast<std::size_t>(qy * img.width() + qx)];
          if (s || img.pixel(qx, qy) != kViewDots) continue;
          // Marked when queued, not when taken out, so a pixel reached from two neighbours is
          // counted once and cannot pull the centre aside.
          s = 1;
          todo.emplace_back(qx, qy);
        }
      }
      // A dot, not the one-pixel line (nor a dot with the line through it
      // counted twice): round, about 10 pixels across.
      if (n >= 15 && x1 - x0 >= 3 && y1 - y0 >= 3 && x1 - x0 <= 14 && y1 - y0 <= 14) blobs.push_back({sx / n, sy / n});
    }
  }
  return blobs;
}

TEST_F(SpinRigWindowTest, TheSpinViewDrawsADotEveryStepFromStraightBelow) {
  SpinViewInput in;
  in.angle = 22.5f;  // the line between two dots
  in.step = 1;
  // Eight dots 45 degrees apart, from 0 to 315.
  for (int i = 0; i < 8; ++i) in.dots.push_back(45.0f * i);
  ui::Image img(240, 240, 0);
  {
    ui::Painter p(img);
    paint_spin_view(p, {240, 240}, in);
  }
  const std::vector<Blob> dots = green_blobs(img);
  ASSERT_EQ(dots.size(), 8u);
  std::vector<double> at;
  for (const Blob& b : dots) {
    // With x passed first and y growing downwards, `atan2` gives 0 straight below and 90 to the
    // right, the view's own way of counting. The divisor is the radians in one degree.
    double a = std::atan2(b.x - 120, b.y - 120) / 0.017453292;
    // `atan2` answers between -180 and 180, so the dot at 315 arrives as -45 and is lifted back by
    // 360. The limit is half a step below 0, so a first dot measured at, say, -1 stays next to 0
    // instead of becoming 359.
    if (a < -22.5) a += 360;
    at.push_back(a);
  }
  std::sort(at.begin(), at.end());
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(at[static_cast<std::size_t>(i)], 45.0 * i, 3.0) << i;
  // Straight below the centre, on the rim.
  EXPECT_EQ(img.pixel(120, 120 + 88), kViewDots);
}

TEST_F(SpinRigWindowTest, TheLiftViewDrawsItsQuarterAndAnEmptyListDrawsOnlyTheLine) {
  SpinRig& r = spin_rig();
  // Four steps include both ends: 90 / (4 - 1) = 30 degrees between dots.
  r.settings.LiftSteps = 4;
  r.settings.LiftStart = 0.0f;
  r.settings.LiftEnd = 90.0f;
  r.elevation_angle = 45.0f;  // the line between two dots
  ui::Image img(240, 240, 0);
  {
    ui::Painter p(img);
    paint_lift_view(p, {240, 240}, lift_view_input(r));
  }
  const std::vector<Blob> dots = green_blobs(img);
  ASSERT_EQ(dots.size(), 4u);
  // Centre at the lower left corner: elevations 0, 30, 60, 90.
  std::vector<double> at;
  // The angle is taken from the lower left corner, and `240 - b.y` turns the downward y into a
  // height, so 0 lies along the bottom edge and 90 along the left one.
  for (const Blob& b : dots) at.push_back(std::atan2(240 - b.y, b.x) / 0.017453292);
  std::sort(at.begin(), at.end());
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(at[static_cast<std::size_t>(i)], 30.0 * i, 4.0) << i;
  // Custom on with an empty list: no dots; the line is still green.
  r.settings.SpinCustomAngles = 1;
  // An empty custom list must not fall back to the evenly spaced steps, which would put dots back
  // into the picture.
  r.custom_spin.clear();
  ui::Image spin(200, 200, 0);
  {
    ui::Painter p(spin);
    paint_spin_view(p, {200, 200}, spin_view_input(r));
  }
  EXPECT_TRUE(green_blobs(spin).empty());
  // The line straight down, in green.
  bool line = false;
  // Looks 30 pixels below the centre of the 200 pixel view, across five columns and with loose
  // colour limits, so that a blended line or one drawn a pixel aside still counts.
  for (int x = 98; x <= 102; ++x) line = line || (ui::green_of(spin.pixel(x, 130)) > 150 && ui::red_of(spin.pixel(x, 130)) < 80);
  EXPECT_TRUE(line);
  // Steps of 0 or less divide nothing and draw nothing.
  r.settings.SpinCustomAngles = 0;
  r.settings.SpinSteps = 0;
  EXPECT_TRUE(spin_view_input(r).dots.empty());
  r.settings.SpinSteps = -3;
  EXPECT_TRUE(spin_view_input(r).dots.empty());
  // A one-digit step gets a leading space, which gives it two characters.
  EXPECT_EQ(view_step_text(9), " 9");
}

TEST_F(SpinRigWindowTest, TheListTakesInsertDigitsEnterAndEscapeAndDeleteRebuilds) {
  build();
  CCustomAnglesList& list = *spinrig_display_parts().spin_list;
  spin_rig().settings.SpinCustomAngles = 1;
  // The setting was written directly, not through its box, so the list and its buttons have to be
  // told to follow it.
  spinrig_set_custom_controls();
  ASSERT_TRUE(testing::give_focus(list));
  testing::key_click(list, ui::kKeyInsert);
  // The editor has to be open before text is sent to it.
  ASSERT_TRUE(wait_for([&] { return list.editing(); }));
  testing::type_text(*list.editor(), "10");
  testing::key_click(*list.editor(), ui::kKeyReturn);
  ASSERT_TRUE(wait_for([&] { return !list.editing(); }));
  testing::key_click(list, ui::kKeyInsert);
  ASSERT_TRUE(wait_for([&] { return list.editing(); }));
  testing::type_text(*list.editor(), "20");
  testing::key_click(*list.editor(), ui::kKeyReturn);
  ASSERT_TRUE(wait_for([&] { return !list.editing(); }));
  EXPECT_EQ(angles(list.model()), (std::vector<std::string>{"10.000", "20.000"}));
  // The plan's own angles follow each accepted edit with no further apply step.
  EXPECT_EQ(spin_rig().custom_spin.size(), 2u);
  // Escape drops the typed text.
  list.BeginEdit(0);
  testing::type_text(*list.editor(), "99");
  testing::key_click(*list.editor(), ui::kKeyEscape);
  ASSERT_TRUE(wait_for([&] { return !list.editing(); }));
  EXPECT_EQ(angles(list.model()), (std::vector<std::string>{"10.000", "20.000"}));
  // Focus elsewhere keeps it: the marked row (20) becomes 5 and moves first.
  list.BeginEdit(0);
  // The editor holds the old angle, so it is selected whole and the typed 5 replaces it. The
  // argument of `BeginEdit` is the column; the row is the model's marked one.
  static_cast<ui::Edit*>(list.editor())->select_all();
  testing::type_text(*list.editor(), "5");
  ASSERT_TRUE(testing::give_focus(list));
  ASSERT_TRUE(wait_for([&] { return !list.editing(); }));
  EXPECT_EQ(angles(list.model()), (std::vector<std::string>{"5.000", "10.000"}));
  // The mark moves with the edited row, from index 1 to 0.
  EXPECT_EQ(list.model().selection, 0);
  // Delete: the plan loses the angle at once.
  list.model().selection = 0;
  ASSERT_TRUE(testing::give_focus(list));
  testing::key_click(list, ui::kKeyDelete);
  EXPECT_EQ(angles(list.model()), (std::vector<std::string>{"10.000"}));
  // The plan holds numbers where the list holds texts, and both must have lost the 5.
  EXPECT_EQ(spin_rig().custom_spin, (std::vector<float>{10.0f}));
}

TEST_F(SpinRigWindowTest, SavedListsComeBackAndFilesAreReadAsTheyAre) {
  testing::TempDir dir;
  build();
  CCustomAnglesList& spin = *spinrig_display_parts().spin_list;
  spin.set_rows({{"15.000", "0.000"}, {"45.000", "0.000"}, {"90.000", "0.000"}});
  spin_rig().settings.SpinCustomAngles = 1;
  file_ = (dir.path() / "new.xml").string();
  // Runs without a dialog, because `choose_file` answers with `file_`.
  spinrig_save_setup();
  ASSERT_TRUE(std::filesystem::exists(file_));
  ASSERT_FALSE(informs_.empty());
  EXPECT_EQ(informs_.back(), "Saved the SpinRig configuration to XML file\n " + file_);
  // Has a separate parser confirm that the file is well-formed. The test host needs `xmllint`:
  // without it the shell returns a nonzero status and this fails.
  EXPECT_EQ(std::system(("xmllint --noout " + file_ + " 2>/dev/null").c_str()), 0);
  // Both the list and the flag are put out of step with the file, so the OPEN has to bring back
  // each of them.
  spin.set_rows({});
  spin_rig().settings.SpinCustomAngles = 0;
  spinrig_open_setup();
  EXPECT_EQ(angles(spin.model()), (std::vector<std::string>{"15.000", "45.000", "90.000"}));
  EXPECT_EQ(spin_rig().settings.SpinCustomAngles, 1);
  // A lift file: three angles, two heights; lower-case names still match.
  std::ofstream(dir.path() / "lift.xml") << "<?xml version='1.0'?><Lift><liftsteps>7</liftsteps>"
                                            "<LiftAngle00>0</LiftAngle00><LiftAngle01>30</LiftAngle01>"
                                            "<LiftAngle02>60</LiftAngle02><Height00>1.5</Height00>"
                                            "<Height01>2</Height01></Lift>";
  file_ = (dir.path() / "lift.xml").string();
  spinrig_open_lift_setup();
  const CustomAngleRows& lift = spinrig_display_parts().lift_list->model();
  // The number of rows comes from the angles found. The third has no height in the file and so
  // gets 0.000.
  ASSERT_EQ(lift.count(), 3);
  EXPECT_EQ(lift.rows[0].height, "1.500");
  EXPECT_EQ(lift.rows[2].height, "0.000");
  EXPECT_EQ(spin_rig().settings.LiftSteps, 7);
  // Cancelled: the lists are refilled from the unchanged texts.
  file_.clear();
  spinrig_open_lift_setup();
  // The three rows of the last OPEN are still there: an empty path reads no file.
  EXPECT_EQ(spinrig_display_parts().lift_list->model().count(), 3);
  // While a shoot steps: no dialog.
  running_ = true;
  int asked = 0;
  // Replaces the fixture's answer with one that counts, so the check is that the dialog is not
  // even asked for, not just that nothing was opened.
  spinrig_display_services().choose_file = [&](bool, const std::string&) {
    ++asked;
    return std::string{};
  };
  spinrig_save_setup();
  spinrig_open_setup();
  EXPECT_EQ(asked, 0);
}

TEST_F(SpinRigWindowTest, AFileOfMoreThanFiveHundredRowsKeepsFiveHundred) {
  testing::TempDir dir;
  build();
  std::ostringstream xml;
  xml << "<?xml version='1.0'?><Spin><SpinCustomAngles>1</SpinCustomAngles>";
  // Writes 620 angles half a degree apart, from 0 to 309.5, which is more than the list takes.
  for (int i = 0; i < 620; ++i) xml << "<SpinAngle" << i << ">" << i * 0.5 << "</SpinAngle" << i << ">";
  xml << "</Spin>";
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before the OPEN reads it.
  std::ofstream(dir.path() / "many.xml") << xml.str();
  file_ = (dir.path() / "many.xml").string();
  spinrig_open_spin_setup();
  EXPECT_EQ(spinrig_display_parts().spin_list->model().count(), kCustomAngleRows);
  // A broken or foreign file: the error, settings as they were.
  for (const char* text : {"<Spin><SpinCustomAngles>0", "<Lift><SpinCustomAngles>0</SpinCustomAngles></Lift>", ""}) {
    // The three texts are an unclosed element, a wrong root element and an empty file. The first
    // two carry a 0 for the flag that is now 1, so a partly applied file would show.
    std::ofstream(dir.path() / "bad.xml", std::ios::trunc) << text;
    file_ = (dir.path() / "bad.xml").string();
    // Emptied each time, so that a box counted below belongs to this text.
    boxes_.clear();
    spinrig_open_spin_setup();
    EXPECT_EQ(spin_rig().settings.SpinCustomAngles, 1) << text;
    EXPECT_EQ(spinrig_display_parts().spin_list->model().count(), kCustomAngleRows) << text;
    EXPECT_FALSE(boxes_.empty()) << text;
  }
}

}  // namespace
}  // namespace tavix::tools

namespace tavix::tools {
namespace {

// The run row: seven keys of 72 x 72 side by side from x = 82 (the robot's
// only with a remote robot), the title after the last; each key's release
// runs its action, the camera key's right button its setup page.
TEST_F(SpinRigWindowTest, TheRunRowsKeysSitInOrderAndRunTheirActions) {
  std::vector<std::string> done;
  bool robot = false, digicam = false;
  SpinRigDisplayServices& s = spinrig_display_services();
  // Makes an action that appends its name. `done` is captured by reference, so the actions stay
  // valid only as long as this test's vector, while the name pointer is copied.
  auto note = [&done](const char* what) { return [&done, what] { done.push_back(what); }; };
  s.pause = note("pause");
  s.start = note("start");
  s.stop = note("stop");
  s.step_back = note("back");
  s.step_forward = note("forward");
  s.camera = note("camera");
  s.camera_setup = note("camera setup");
  s.robot = note("robot");
  s.robot_panel = note("robot panel");
  // Both answers come from local flags read at call time, so the second layout below sees the
  // changed values.
  s.remote_robot = [&robot] { return robot; };
  s.digicam_control = [&digicam] { return digicam; };
  build();
  struct Row {
    const char* name;
    const char* tip;
    const char* act;
  };
  const Row rows[] = {{"Pause", "Pause the recording at the next step", "pause"},
                      {"Start", "Compile and start executing the article recording", "start"},
                      {"Stop", "Stop the shooting.  First press will pause, second exits", "stop"},
                      {"Step back", "Step back", "back"},
                      {"Step forward", "Step forward", "forward"},
                      {"Camera", "Trigger the camera", "camera"}};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    ui::Window* key = spinrig_display_control(rows[i].name);
    ASSERT_NE(key, nullptr);
    // The keys touch without gaps: Pause starts at 82, Start at 154 and Camera, the sixth, at 82 +
    // 5 * 72 = 442.
    const int x = 82 + 72 * static_cast<int>(i);
    EXPECT_EQ(key->rect(), (ui::Rect{x, 10, x + 72, 82}));
    EXPECT_EQ(key->tool_tip(), rows[i].tip);
    done.clear();
    ::tavix::testing::mouse_click(*key, ui::MouseButton::Left, {36, 36});
    ui::process_events();
    // Compares the whole vector, so a click that ran its action twice, or a neighbour's as well,
    // fails too.
    EXPECT_EQ(done, std::vector<std::string>{rows[i].act});
  }
  EXPECT_EQ(spinrig_display_control("Robot"), nullptr);
  // Without the robot key the title starts 10 past the sixth key: 82 + 432 + 10 = 524.
  EXPECT_EQ(spinrig_display_parts().title->rect().left, 82 + 6 * 72 + 10);
  done.clear();
  ::tavix::testing::mouse_click(*spinrig_display_control("Camera"), ui::MouseButton::Right, {36, 36});
  // The right button must run the setup page alone, without triggering the camera as well.
  EXPECT_EQ(done, std::vector<std::string>{"camera setup"});

  // With a remote robot and the still camera's client: the robot key, and
  // the camera key opens the camera's settings.
  robot = digicam = true;
  // A relayout asks the services again: it adds the missing robot key, changes the camera key's
  // tip and moves the title, without the display being taken down first.
  build_spin_rig_display(top_, 900, 600, true);
  ui::Window* r = spinrig_display_control("Robot");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->rect(), (ui::Rect{82 + 6 * 72, 10, 82 + 7 * 72, 82}));
  EXPECT_EQ(r->tool_tip(), "Enage/DisengageRobot (R) Robot Setup");
  EXPECT_EQ(spinrig_display_control("Camera")->tool_tip(), "Open camera settings dialog");
  // The seventh key pushes the title 72 to the right, to 82 + 504 + 10 = 596.
  EXPECT_EQ(spinrig_display_parts().title->rect().left, 82 + 7 * 72 + 10);
  done.clear();
  ::tavix::testing::mouse_click(*r, ui::MouseButton::Left, {36, 36});
  ::tavix::testing::mouse_click(*r, ui::MouseButton::Right, {36, 36});
  EXPECT_EQ(done, (std::vector<std::string>{"robot", "robot panel"}));
}

// The settings column's controls and the columns' step and go-to controls,
// each with its tool tip, inside the area and clear of one another.
TEST_F(SpinRigWindowTest, EverySettingAndStepControlIsPlacedWithItsTip) {
  build();
  struct Row {
    const char* name;
    const char* tip;
  };
  const Row rows[] = {
      {"Order: ", "Spin the object first or lift the camera first?"},
      {"Goto Speed:", "Goto Speed factor - can speed up or slow down gotos"},
      {"Duration (HH:MM:SS):", "Time the entire job will take to run in seconds"},
      {"Orientation: ", "Orientation of shooting: to the front, left or right"},
      {"Elevation Angle (deg):", "Current lift angle of camera from table"},
      {"Spin Angle (deg):", "Current spin angle of the table"},
      {"Spin <", "Move the spin one step backwards"},
      {"Spin >", "Move the spin one step forwards"},
      {"Lift <", "Move the lift one step backwards"},
      {"Lift >", "Move the lift one step forwards"},
      {"Spin Goto:", "Step of spin to go to"},
      {"Lift Goto:", "Step of lift to go to"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ui::Window* w = spinrig_display_control(r.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->tool_tip(), r.tip);
    EXPECT_TRUE(w->shown());
  }
  // Uses the same size and text needs as the built display; the plain layout could differ from it.
  const SpinRigLayout l = spinrig_layout(900, 600, spinrig_needs());
  // A step button is 72 wide and 33 high. The ">" starts where the "<" ends, which is why the lift
  // one begins 72 into its column.
  EXPECT_EQ(spinrig_display_control("Spin <")->rect(), (ui::Rect{12, l.y1, 84, l.y1 + 33}));
  EXPECT_EQ(spinrig_display_control("Lift >")->rect(), (ui::Rect{l.lift_x + 72, l.y1, l.lift_x + 144, l.y1 + 33}));
  EXPECT_EQ(spinrig_display_control("Spin <")->text(), "<");
  EXPECT_EQ(spinrig_display_control("Lift >")->text(), ">");
  // In this narrow column the go-to field keeps clear of the step buttons.
  for (const char* part : {"Spin", "Lift"}) {
    EXPECT_GT(spinrig_display_control(std::string(part) + " Goto:")->rect().left,
              spinrig_display_control(std::string(part) + " >")->rect().right + 40)
        << part;
  }
  // The duration is shown, never typed; the readouts take no typing.
  EXPECT_FALSE(spinrig_display_control("Duration (HH:MM:SS):")->enabled());
  // Every control of the display sits inside the area, and none of the
  // settings column overlaps another.
  std::vector<std::pair<std::string, ui::Rect>> settings;
  for (const char* n : {"Pause before Take (s):", "Camera Exposure Time (s):", "Distance to Centre (cm):", "Order: ",
                        "Spin Start Step:", "Lift Start Step:", "Goto Speed:", "Duration (HH:MM:SS):",
                        "Use Focus Stacking?", "Record Images?", "One Direction?", "Table Vertical Offset (m):",
                        "Table Side Offset (m):", "Table Forward Offset (m):", "Orientation: ",
                        "Elevation Angle (deg):", "Spin Angle (deg):"}) {
    ui::Window* w = spinrig_display_control(n);
    ASSERT_NE(w, nullptr) << n;
    const ui::Rect r = w->rect();
    EXPECT_GE(r.left, l.settings_x) << n;
    EXPECT_LE(r.right, l.width - 12) << n;
    EXPECT_LE(r.bottom, l.height - 25) << n;
    // These controls share one column, so comparing their vertical extents is enough. Each is held
    // against those before it, which covers every pair once; edges that just touch are allowed, as
    // `bottom` lies outside the rectangle.
    for (const auto& [other, o] : settings) {
      EXPECT_TRUE(r.top >= o.bottom || r.bottom <= o.top) << n << " overlaps " << other;
    }
    settings.emplace_back(n, r);
  }
  // The last row ends exactly 25 above the bottom, so a taller column would need a taller layout.
  EXPECT_EQ(spinrig_display_control("Table Vertical Offset (m):")->rect().bottom, l.height - 25);
}

TEST_F(SpinRigWindowTest, TheChoicesAndTheSliderChangeTheirSettings) {
  std::vector<int> speeds;
  // Given before `build`, because the slider and `GotoSpeed` take their starting value from it.
  spinrig_display_services().goto_speed = [] { return 40.0f; };
  spinrig_display_services().set_goto_speed = [&speeds](int v) { speeds.push_back(v); };
  build();
  SpinRig& r = spin_rig();
  EXPECT_EQ(r.settings.GotoSpeed, 40);  // the saved speed
  struct Case {
    const char* name;
    // Points into the live rig settings, so the check after a choice sees the value the control
    // wrote.
    int* setting;
    std::vector<std::string> items;
  };
  for (const Case& c : {Case{"Order: ", &r.settings.Order, {"Rotate first", "Lift first"}},
                        Case{"Orientation: ", &r.settings.Orientation, {"Front", "Left", "Right"}}}) {
    SCOPED_TRACE(c.name);
    auto* box = dynamic_cast<widgets::CMultiSelect*>(spinrig_display_control(c.name));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->count(), static_cast<int>(c.items.size()));
    for (int i = 0; i < box->count(); ++i) EXPECT_EQ(box->item(i), c.items[static_cast<std::size_t>(i)]);
    EXPECT_EQ(*c.setting, 0);
    // The index of the item is the value stored: "Lift first" and "Left" both give 1.
    box->SelectAndApply(1);
    EXPECT_EQ(*c.setting, 1);
  }
  auto* slider = dynamic_cast<widgets::CScaleSlider*>(spinrig_display_control("Goto Speed:"));
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->minimum(), 1);
  EXPECT_EQ(slider->maximum(), 100);
  EXPECT_EQ(slider->page_step(), 5);
  // Keys reach the slider only while it has the focus. One page one way and two the other leave it
  // a page away from 40, so the test does not depend on which way Page Up moves.
  ASSERT_TRUE(::tavix::testing::give_focus(*slider));
  ::tavix::testing::key_click(*slider, ui::kKeyPageUp);
  ::tavix::testing::key_click(*slider, ui::kKeyPageDown);
  ::tavix::testing::key_click(*slider, ui::kKeyPageDown);
  ASSERT_FALSE(speeds.empty());
  // The service and the setting must receive the same percent; a difference would leave the
  // controller and the plan at different speeds.
  EXPECT_EQ(speeds.back(), r.settings.GotoSpeed);
  EXPECT_NE(r.settings.GotoSpeed, 40);
}

TEST_F(SpinRigWindowTest, TheReadoutsFollowTheAnglesAndTheDurationShowsHoursMinutesSeconds) {
  // The frames shown as a duration are divided by this rate, so it is fixed before the field is
  // built and used.
  widgets::widget_state().timecode_base_fps = 25.0f;
  build();
  auto* elevation = dynamic_cast<widgets::CNumericEdit*>(spinrig_display_control("Elevation Angle (deg):"));
  auto* spin = dynamic_cast<widgets::CNumericEdit*>(spinrig_display_control("Spin Angle (deg):"));
  ASSERT_NE(elevation, nullptr);
  ASSERT_NE(spin, nullptr);
  spin_rig().elevation_angle = 12.345f;
  spin_rig().spin_angle = -90.0f;
  spinrig_update_readouts();
  // Two decimals are shown, rounded rather than cut: the float nearest to 12.345 lies slightly
  // above it and gives 12.35.
  EXPECT_EQ(elevation->text(), "12.35");
  EXPECT_EQ(spin->text(), "-90.00");
  // Typing into a readout changes nothing.
  ::tavix::testing::give_focus(*spin);
  ::tavix::testing::type_text(*spin, "5");
  ::tavix::testing::key_click(*spin, ui::kKeyReturn);
  EXPECT_EQ(spin_rig().spin_angle, -90.0f);

  auto* duration = dynamic_cast<widgets::CTimecodeBut*>(spinrig_display_control("Duration (HH:MM:SS):"));
  ASSERT_NE(duration, nullptr);
  spinrig_show_duration(25 * 3723);  // 1 h 2 min 3 s
  // 25 * 3723 is 93075 frames; at 25 a second that is 3723 s, or 3600 + 120 + 3. The hours carry
  // no leading zero.
  EXPECT_EQ(duration->shown_text(), "1:02:03 s");
}

TEST_F(SpinRigWindowTest, StepButtonsAndGotoFieldsMoveTheStepsAndGoThere) {
  std::vector<std::pair<int, int>> gotos;  // (spin step, lift step) of each go-to
  // Reads the steps at the moment of the call, which shows that a step is already stored when the
  // go-to starts.
  spinrig_display_services().goto_step = [&gotos] { gotos.push_back({spin_rig().spin_step, spin_rig().lift_step}); };
  SpinRig& r = spin_rig();
  r.settings.SpinSteps = 4;  // 0, 90, 180, 270
  r.settings.LiftSteps = 4;  // 0, 30, 60, 90
  build();
  // A failed `ASSERT` in here leaves only this lambda; the test itself goes on with its next line.
  auto click = [](const char* name) {
    ui::Window* w = spinrig_display_control(name);
    ASSERT_NE(w, nullptr) << name;
    ::tavix::testing::mouse_click(*w, ui::MouseButton::Left, {36, 16});
  };
  click("Spin >");  // at the step: one on
  EXPECT_EQ(r.spin_step, 1);
  click("Spin >");  // not yet there: the step stays, the go-to brings it
  EXPECT_EQ(r.spin_step, 1);
  // Being 0.4 degrees off the step at 90 still counts as being there, so "<" goes on to step 0
  // instead of first returning to step 1.
  r.spin_angle = 90.4f;
  click("Spin <");
  EXPECT_EQ(r.spin_step, 0);
  click("Spin <");  // the first step is the end
  EXPECT_EQ(r.spin_step, 0);
  click("Lift >");
  EXPECT_EQ(r.lift_step, 1);
  // Five clicks give five go-tos, including the two that left the step unchanged.
  EXPECT_EQ(gotos, (std::vector<std::pair<int, int>>{{1, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 1}}));

  struct Case {
    const char* field;
    const char* typed;
    int step;   // the plan's 0-based step after it
    const char* shown;
  };
  // Values are clamped into 1 to 4 and then stored one lower: 9 becomes 4 and is stored as 3, 0
  // becomes 1 and is stored as 0.
  const Case cases[] = {{"Spin Goto:", "3", 2, "3"}, {"Spin Goto:", "9", 3, "4"},  {"Spin Goto:", "0", 0, "1"},
                        {"Lift Goto:", "2", 1, "2"}, {"Lift Goto:", "40", 3, "4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + c.typed);
    gotos.clear();
    auto* f = dynamic_cast<widgets::CNumericEdit*>(spinrig_display_control(c.field));
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(::tavix::testing::give_focus(*f));
    ::tavix::testing::key_click(*f, ui::kKeyBack);
    ::tavix::testing::key_click(*f, ui::kKeyBack);
    ::tavix::testing::type_text(*f, c.typed);
    ::tavix::testing::key_click(*f, ui::kKeyReturn);
    const bool lift = c.field[0] == 'L';
    EXPECT_EQ(lift ? r.lift_step : r.spin_step, c.step);
    // One entry starts one go-to, also when the value had to be clamped.
    EXPECT_EQ(gotos.size(), 1u);
    // The field is rewritten with the step actually taken, so a typed 9 does not stay on show.
    EXPECT_EQ(f->text(), c.shown);
  }
}

}  // namespace
}  // namespace tavix::tools
