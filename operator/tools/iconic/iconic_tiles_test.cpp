#include "operator/tools/iconic/iconic_tiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "operator/jobs/job_request.h"
#include "operator/tools/iconic/iconic_window.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/image_bgr.h"
#include "testing/temp_dir.h"

namespace tavix::iconic {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct GridCase {
  int width, height;
  int capacity, cell_w, cell_h;
};

TEST(IconicGrid, TilesFitTheList) {
  const GridCase cases[] = {
      {600, 400, 12, 140, 122},  // widened cells: the spare width is under three quarters of a cell
      {400, 400, 12, 118, 88},   // narrowed cells, one column more; the cut height leaves a part row
      {435, 700, 18, 135, 108},  // narrowed cells (a negative spare, truncated), the spare height shared out
  };
  for (const GridCase& c : cases) {
    IconicGeometry g;
    EXPECT_EQ(ComputeGrid(c.width, c.height, g), c.capacity) << c.width << " x " << c.height;
    EXPECT_EQ(g.cell_width, c.cell_w) << c.width << " x " << c.height;
    EXPECT_EQ(g.cell_height, c.cell_h) << c.width << " x " << c.height;
    EXPECT_EQ(g.icon_width, g.cell_width - 14);
    EXPECT_EQ(g.icon_height, g.cell_height - 14);
  }
}

TEST(IconicGrid, TinyListsGiveSoundCells) {
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {20, 18}, {25, 300}, {900, 19}, {-40, -9}}) {
    IconicGeometry g;
    const int n = ComputeGrid(w, h, g);
    EXPECT_GE(n, 1) << w << " x " << h;
    EXPECT_GE(g.cell_width, kMinCellSide) << w << " x " << h;
    EXPECT_GE(g.cell_height, kMinCellSide) << w << " x " << h;
    EXPECT_GE(g.icon_width, 1);
    EXPECT_GE(g.icon_height, 1);
    // A second pass from what the first left stays sound too.
    EXPECT_GE(ComputeGrid(w, h, g), 1);
    EXPECT_GE(g.cell_height, kMinCellSide);
  }
}

TEST(IconicGrid, ThumbnailsKeepTheFramesProportions) {
  EXPECT_EQ(thumbnail_size(640, 480, 120, 90), (ui::Size{120, 90}));
  EXPECT_EQ(thumbnail_size(720, 576, 120, 90), (ui::Size{112, 90}));
  EXPECT_EQ(thumbnail_size(640, 480, 126, 108), (ui::Size{126, 94}));
  EXPECT_EQ(thumbnail_size(100, 400, 120, 90), (ui::Size{22, 90}));
}

ui::Image solid(int w, int h, ui::Colour c) { return ui::Image(w, h, c); }

bool near(ui::Colour a, ui::Colour b, int tolerance = 12) {
  return std::abs(ui::red_of(a) - ui::red_of(b)) <= tolerance && std::abs(ui::green_of(a) - ui::green_of(b)) <= tolerance &&
         std::abs(ui::blue_of(a) - ui::blue_of(b)) <= tolerance;
}

// Slots over a temporary icon-job folder with the grid of a 600 x 400 list
// (icons 126 x 108); the boxes answered from a list.
class IconicTilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    reset_iconic_services();
    install_iconic_tiles();
    old_hook_ = ui::set_message_box_hook([this](const ui::BoxRequest& r) {
      questions_.push_back(r.text);
      if (answers_.empty()) return ui::BoxAnswer::No;
      const ui::BoxAnswer a = answers_.front();
      answers_.erase(answers_.begin());
      return a;
    });
    jobs_.set_folder(dir_.path().string() + "/");
    jobs_.redraw = [this](int slot) { redrawn_.push_back(slot); };
    std::ofstream(dir_.file("1.job")) << "x";
    std::ofstream(dir_.file("iconic.xml")) << "<iconic><move_list_capacity>3</move_list_capacity></iconic>";
  }
  void TearDown() override {
    ui::set_message_box_hook(old_hook_);
    reset_iconic_services();
    reset_iconic_window_services();
  }

  testing::TempDir dir_;
  IconicJobs jobs_;
  std::vector<ui::BoxAnswer> answers_;
  std::vector<std::string> questions_;
  std::vector<int> redrawn_;
  ui::MessageBoxHook old_hook_;
};

TEST_F(IconicTilesTest, AFrameBecomesTheSlotsPicture) {
  jobs_.rebuild(600, 400);
  ASSERT_EQ(jobs_.geometry().icon_width, 126);
  EXPECT_FALSE(jobs_.slot(0)->has_picture());
  ASSERT_TRUE(store_icon(jobs_, 0, solid(640, 480, ui::rgb(200, 30, 30))));
  EXPECT_TRUE(questions_.empty());  // nothing to replace: no question
  const ui::Image file = ui::Image::load(dir_.file("1.jpg").string());
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.width(), 640);
  EXPECT_EQ(file.height(), 480);
  EXPECT_TRUE(near(file.pixel(320, 240), ui::rgb(200, 30, 30)));
  EXPECT_EQ(jobs_.slot(0)->picture.width(), 126);
  EXPECT_EQ(jobs_.slot(0)->picture.height(), 94);
  EXPECT_EQ(redrawn_, std::vector<int>{0});
  EXPECT_FALSE(fs::exists(dir_.file("1.jpg.part")));

  // A rebuild reads the picture back at icon size.
  jobs_.rebuild(600, 400);
  ASSERT_TRUE(jobs_.slot(0)->has_picture());
  EXPECT_EQ(jobs_.slot(0)->picture.width(), 126);
  EXPECT_TRUE(near(jobs_.slot(0)->picture.pixel(60, 40), ui::rgb(200, 30, 30)));
}

TEST_F(IconicTilesTest, ReplacingAsksFirst) {
  jobs_.rebuild(600, 400);
  ASSERT_TRUE(store_icon(jobs_, 0, solid(640, 480, ui::rgb(200, 30, 30))));
  const std::string first = read_all(dir_.file("1.jpg"));

  answers_ = {ui::BoxAnswer::No};
  ASSERT_TRUE(store_icon(jobs_, 0, solid(720, 576, ui::rgb(30, 30, 200))));
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], "Job #1\n\nThis move already has an icon.\nDo you want to replace it?");
  EXPECT_EQ(read_all(dir_.file("1.jpg")), first);
  EXPECT_EQ(jobs_.slot(0)->picture.width(), 126);
  EXPECT_TRUE(near(jobs_.slot(0)->picture.pixel(10, 10), ui::rgb(200, 30, 30)));

  answers_ = {ui::BoxAnswer::Yes};
  ASSERT_TRUE(store_icon(jobs_, 0, solid(720, 576, ui::rgb(30, 30, 200))));
  EXPECT_EQ(ui::Image::load(dir_.file("1.jpg").string()).width(), 720);
  EXPECT_EQ(jobs_.slot(0)->picture.width(), 126);
  EXPECT_EQ(jobs_.slot(0)->picture.height(), 100);
  EXPECT_TRUE(near(jobs_.slot(0)->picture.pixel(10, 10), ui::rgb(30, 30, 200)));
}

TEST_F(IconicTilesTest, AFailedWriteKeepsTheOldIconAndSaysWhy) {
  jobs_.rebuild(600, 400);
  ASSERT_TRUE(store_icon(jobs_, 0, solid(640, 480, ui::rgb(200, 30, 30))));
  const std::string first = read_all(dir_.file("1.jpg"));
  // The temporary file's name is taken by a folder: the write fails.
  fs::create_directory(dir_.file("1.jpg.part"));
  answers_ = {ui::BoxAnswer::Yes};
  ASSERT_TRUE(store_icon(jobs_, 0, solid(640, 480, ui::rgb(30, 30, 200))));
  ASSERT_EQ(questions_.size(), 2u);
  EXPECT_NE(questions_[1].find("Job #1\n\nThe icon could not be saved:"), std::string::npos) << questions_[1];
  EXPECT_EQ(read_all(dir_.file("1.jpg")), first);
  ASSERT_TRUE(jobs_.slot(0)->has_picture());
  EXPECT_TRUE(near(jobs_.slot(0)->picture.pixel(10, 10), ui::rgb(200, 30, 30)));
}

TEST_F(IconicTilesTest, EmptySlotsAndBadFilesGiveNoPicture) {
  // Slot 2 has a picture file but no job; slot 1's picture is not a JPEG.
  std::ofstream(dir_.file("1.jpg")) << "not a picture";
  ASSERT_TRUE(ui::save_jpeg(solid(64, 48, ui::rgb(1, 2, 3)), dir_.file("2.jpg").string()));
  jobs_.rebuild(600, 400);
  EXPECT_FALSE(jobs_.slot(0)->has_picture());
  EXPECT_FALSE(jobs_.slot(1)->has_picture());
  EXPECT_FALSE(store_icon(jobs_, 1, solid(640, 480, ui::rgb(0, 0, 0))));
  EXPECT_FALSE(store_icon(jobs_, 7, solid(640, 480, ui::rgb(0, 0, 0))));
  EXPECT_EQ(read_all(dir_.file("1.jpg")), "not a picture");
}

// One tile drawn alone into an image of its size (134 x 104: icon 120 x 90).
ui::Image tile(const CMoveData* slot, bool selected, bool current) {
  ui::Image img(134, 104, ui::rgb(1, 1, 1));
  ui::Painter p(img);
  draw_tile(p, {0, 0, 134, 104}, slot, selected, current);
  return img;
}

TEST(IconicTileDrawing, ColoursPictureAndTitle) {
  ui::ensure_application();
  CMoveData s;
  s.missing = false;
  // No picture: the "NO ICON" area (its corner, clear of the text) on the plain tile.
  ui::Image t = tile(&s, false, false);
  EXPECT_EQ(t.pixel(3, 3), kTilePlain);
  EXPECT_EQ(t.pixel(0, 0), ui::rgb(0, 0, 0));
  EXPECT_EQ(t.pixel(9, 9), kNoIconFill);
  EXPECT_EQ(tile(&s, false, true).pixel(3, 3), kTileCurrent);
  // Selected: an outline five pixels wide.
  EXPECT_EQ(tile(&s, true, false).pixel(2, 2), ui::rgb(0, 0, 0));
  EXPECT_EQ(tile(&s, false, false).pixel(2, 2), kTilePlain);

  // A picture 100 x 60 is drawn at its size, centred.
  s.picture = solid(100, 60, ui::rgb(250, 0, 0));
  t = tile(&s, false, false);
  EXPECT_EQ(t.pixel(17, 22), ui::rgb(250, 0, 0));
  EXPECT_EQ(t.pixel(116, 81), ui::rgb(250, 0, 0));
  EXPECT_EQ(t.pixel(16, 22), kTilePlain);
  EXPECT_EQ(t.pixel(117, 81), kTilePlain);

  // A title: a half-white strip 16 high over the bottom of the icon area, as
  // wide as the picture.
  s.picture = solid(100, 90, ui::rgb(250, 0, 0));
  s.title = "Crane";
  t = tile(&s, false, false);
  EXPECT_TRUE(near(t.pixel(18, 95), ui::rgb(252, 127, 127), 3));  // 97 is the area's bottom
  EXPECT_TRUE(near(t.pixel(18, 80), ui::rgb(250, 0, 0), 0));      // above the strip
  EXPECT_EQ(t.pixel(16, 95), kTilePlain);                          // beside it

  // A missing slot shows neither picture nor title.
  s.missing = true;
  t = tile(&s, false, false);
  EXPECT_EQ(t.pixel(67, 52), kTileMissing);
  EXPECT_EQ(t.pixel(18, 95), kTileMissing);
  EXPECT_EQ(tile(nullptr, false, false).pixel(67, 52), kTileMissing);
}

TEST(IconicTileDrawing, TheLoadedJobsTileIsMarked) {
  CMoveData s;
  s.missing = false;
  s.job_path = "/icons/3.job";
  jobs::job_request& cur = jobs::job_store().current;
  const jobs::job_request keep = cur;
  cur.full_path = "/icons/3.job";
  EXPECT_TRUE(is_current_job(s));
  cur.full_path = "/icons/13.job";
  EXPECT_FALSE(is_current_job(s));
  cur = keep;
}

}  // namespace
}  // namespace tavix::iconic
