// Stills dragged out of the launcher's live picture, and pictures dropped on
// its tiles.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "operator/tools/iconic/iconic_tiles.h"
#include "operator/tools/iconic/iconic_window.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"
#include "testing/temp_dir.h"
#include "testing/ui/drop_glue.h"
#include "testing/ui/input_glue.h"

namespace tavix::iconic {
namespace {

namespace fs = std::filesystem;

// The click scales by picture size over window size on each axis: 100 * 640 / 200 = 320 and 75 *
// 480 / 150 = 240.
TEST(IconicDragHotspot, TheClickScaledIntoThePicture) {
  EXPECT_EQ(drag_hotspot({100, 75}, {200, 150}, {640, 480}), (ui::Point{320, 240}));
  EXPECT_EQ(drag_hotspot({0, 0}, {200, 150}, {120, 90}), (ui::Point{0, 0}));
  // The last pixel of the window must stay inside the picture: 199 * 120 / 200 is 119.4 and 149 *
  // 90 / 150 is 89.4, which give 119 and 89, the last column and row of a 120 x 90 picture.
  EXPECT_EQ(drag_hotspot({199, 149}, {200, 150}, {120, 90}), (ui::Point{119, 89}));
  // A window without an area has no scale to divide by, so the origin is expected.
  EXPECT_EQ(drag_hotspot({5, 5}, {0, 0}, {120, 90}), (ui::Point{0, 0}));
}

// One recorded call of the drag callback. The hotspot is in pixels of the pixmap, not of the full
// data image.
struct Drag {
  ui::Size data, pixmap;
  ui::Point hotspot;
};

// The launcher with the test pattern live, slot 2 holding a job, drags
// recorded instead of run.
class IconicDragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    reset_iconic_services();
    reset_iconic_window_services();
    install_iconic_tiles();
    old_folder_ = video::set_device_folder(devices_.path().string());
    // The last argument overwrites a value inherited from the environment.
    setenv("TAVIX_TEST_VIDEO", "bars", 1);
    old_box_ = ui::set_message_box_hook([](const ui::BoxRequest&) { return ui::BoxAnswer::Yes; });
    // The capacity in the settings file wins over the computed grid, so there are four slots
    // whatever the window's size.
    std::ofstream(jobs_dir_.file("iconic.xml")) << "<iconic><move_list_capacity>4</move_list_capacity></iconic>";
    std::ofstream(jobs_dir_.file("2.job")) << "x";
    ASSERT_TRUE(top_.create(nullptr, {20, 20, 1020, 740}, 0, "Drag test", ui::WindowKind::TopLevel));
    top_.show();
    iconic_open_window(top_, 1000, 720, false);
    ASSERT_NE(iconic_window(), nullptr);
    // The trailing slash is needed because slot paths are made by plain concatenation, folder +
    // "2.job".
    w().jobs().set_folder(jobs_dir_.path().string() + "/");
    iconic_refresh_for_move();
    // Only the sizes are kept, not the images. The callback captures the fixture, so TearDown
    // closes the window before the members go.
    w().live_picture().drag = [this](ui::Window&, const ui::Image& data, const ui::Image& pixmap, ui::Point hot) {
      drags_.push_back({{data.width(), data.height()}, {pixmap.width(), pixmap.height()}, hot});
      return true;
    };
  }
  void TearDown() override {
    iconic_close_window();
    // GoogleTest runs TearDown even after a failed ASSERT in SetUp, so the top window may never
    // have been created.
    if (top_.created()) top_.destroy();
    unsetenv("TAVIX_TEST_VIDEO");
    ui::set_message_box_hook(old_box_);
    video::set_device_folder(old_folder_);
    reset_iconic_window_services();
    reset_iconic_services();
  }
  CIconicDlg& w() { return *iconic_window(); }
  // Takes the zero-based index: centre_of_slot(1) is the tile of 2.job.
  ui::Point centre_of_slot(int slot) {
    const ui::Rect r = w().move_list().cell_rect(slot);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // Frames arrive while events are processed, so the loop has to run until the picture has shown
  // one. Until then there is no frame size to compare with.
  bool live() {
    return ui::run_until([&] { return !w().live_picture().shown().empty(); }, 20000);
  }

  testing::TempDir devices_, jobs_dir_;
  std::string old_folder_;
  ui::MessageBoxHook old_box_;
  ui::Window top_;
  std::vector<Drag> drags_;
};

TEST_F(IconicDragTest, PressAndMoveDragsTheWholeFrameWithAnIconSizedPicture) {
  ASSERT_TRUE(live());
  GWdmStaticDragSource_c& pic = w().live_picture();
  const ui::Size frame{pic.shown().width(), pic.shown().height()};
  const ui::Point centre = testing::centre_of(pic);
  // A click that does not move leaves nothing armed.
  testing::mouse_click(pic, ui::MouseButton::Left, centre);
  EXPECT_FALSE(pic.armed());
  // The click's release has ended the gesture, so a move now must start nothing.
  testing::mouse_drag(pic, ui::MouseButton::Left, centre);
  EXPECT_TRUE(drags_.empty());

  testing::mouse_press(pic, ui::MouseButton::Left, centre);
  EXPECT_TRUE(pic.armed());
  // The move both starts the drag and disarms the picture, so one press gives one drag.
  testing::mouse_drag(pic, ui::MouseButton::Left, {centre.x + 5, centre.y});
  EXPECT_FALSE(pic.armed());
  ASSERT_EQ(drags_.size(), 1u);
  EXPECT_EQ(drags_[0].data, frame);
  const IconicGeometry& g = w().jobs().geometry();
  const ui::Size thumb = thumbnail_size(frame.width, frame.height, g.icon_width, g.icon_height);
  EXPECT_EQ(drags_[0].pixmap, thumb);
  // The hotspot follows the position of the move, five pixels right of the press, and is scaled to
  // the thumbnail rather than to the frame.
  EXPECT_EQ(drags_[0].hotspot, drag_hotspot({centre.x + 5, centre.y}, pic.client_size(), thumb));
  testing::mouse_release(pic, ui::MouseButton::Left, centre);
}

TEST_F(IconicDragTest, WithoutASourcePressAndMoveOnlyDisarms) {
  GWdmStaticDragSource_c& pic = w().live_picture();
  // Having no source is the point here, so the test does not wait for a live frame.
  pic.SetCaptureSource(nullptr);
  testing::mouse_press(pic, ui::MouseButton::Left, {10, 10});
  testing::mouse_drag(pic, ui::MouseButton::Left, {20, 10});
  EXPECT_FALSE(pic.armed());
  EXPECT_TRUE(drags_.empty());
  testing::mouse_release(pic, ui::MouseButton::Left, {20, 10});
}

TEST_F(IconicDragTest, TilesTakePicturesOnlyForTheirJobs) {
  const ui::Image frame(640, 480, ui::rgb(20, 200, 40));
  // Slot 1 holds no job: refused, nothing written.
  const testing::DropResult empty = testing::drop_image(w().move_list(), centre_of_slot(0), frame);
  EXPECT_FALSE(empty.over);
  EXPECT_FALSE(empty.dropped);
  EXPECT_FALSE(fs::exists(jobs_dir_.file("1.jpg")));
  // Text and files change nothing.
  (void)testing::drop_text(w().move_list(), centre_of_slot(1), "a title");
  (void)testing::drop_file(w().move_list(), centre_of_slot(1), jobs_dir_.file("2.job").string());
  EXPECT_FALSE(fs::exists(jobs_dir_.file("2.jpg")));
  EXPECT_FALSE(w().jobs().slot(1)->has_picture());
  // Slot 2 holds one: the picture becomes its icon.
  const testing::DropResult taken = testing::drop_image(w().move_list(), centre_of_slot(1), frame);
  EXPECT_TRUE(taken.over);
  EXPECT_TRUE(taken.dropped);
  // The file keeps the full 640 x 480 frame, while the slot in memory holds a copy reduced to the
  // icon size, checked below.
  const ui::Image file = ui::Image::load(jobs_dir_.file("2.jpg").string());
  EXPECT_EQ(file.width(), 640);
  EXPECT_EQ(file.height(), 480);
  ASSERT_TRUE(w().jobs().slot(1)->has_picture());
  const IconicGeometry& g = w().jobs().geometry();
  EXPECT_EQ(w().jobs().slot(1)->picture.width(), thumbnail_size(640, 480, g.icon_width, g.icon_height).width);
}

}  // namespace
}  // namespace tavix::iconic
