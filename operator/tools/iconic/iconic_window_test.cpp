/*
 * Drives the icon-job window from outside, through real clicks, commands and messages, and checks
 * its buttons, selection, live picture, menus, layout and held browse. The fixture swaps
 * process-wide state (device folder, message-box hook, services, run status, an environment
 * variable) before the window is made and puts it back afterwards. A test prepares job files and
 * the video source first, then calls `open()`, because the window picks its sources as it opens.
 * Button states are checked after an explicit idle update, and anything that depends on arriving
 * frames is awaited in the event loop.
 */
#include "operator/tools/iconic/iconic_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "operator/runcontrol/run_job.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/menus.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::iconic {
namespace {

namespace fs = std::filesystem;

// Runs the event loop until the condition holds, so frames and timers can be handled meanwhile.
// The limit turns a condition that never comes true into a false result instead of a hang.
bool wait_for(const std::function<bool()>& done) { return ui::run_until(done, 20000); }

// The window in a top-level parent over a temporary icon-job folder, the
// test pattern as its only video source, boxes and menus answered by the test.
class IconicWindowTest : public ::testing::Test {
 protected:
  // All overrides go in before any window exists, and the old folder and hook are kept so that
  // `TearDown` can restore them.
  void SetUp() override {
    ui::ensure_application();
    reset_iconic_services();
    reset_iconic_window_services();
    iconic_services().axis_names = [] { return std::vector<std::string>{"Track", "Pan"}; };
    old_folder_ = video::set_device_folder(devices_.path().string());
    setenv("TAVIX_TEST_VIDEO", "bars", 1);
    // Each box is recorded and answered at once, so no test stops at a modal dialog. The answer is
    // No unless a test changes `answer_`, so an unexpected question is declined but still shows up
    // in `boxes_`.
    old_box_ = ui::set_message_box_hook([this](const ui::BoxRequest& r) {
      boxes_.push_back(r.text);
      return answer_;
    });
    runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
    ASSERT_TRUE(top_.create(nullptr, {20, 20, 20 + 1000, 20 + 720}, 0, "Iconic test", ui::WindowKind::TopLevel));
    top_.show();
  }
  // The window closes first, while its parent and the box hook still stand. The hook holds `this`,
  // so it has to be replaced before the fixture goes.
  void TearDown() override {
    iconic_close_window();
    // `SetUp` may have stopped at the failed creation of the parent, in which case there is
    // nothing to destroy.
    if (top_.created()) top_.destroy();
    unsetenv("TAVIX_TEST_VIDEO");
    ui::set_message_box_hook(old_box_);
    video::set_device_folder(old_folder_);
    reset_iconic_window_services();
    reset_iconic_services();
    runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
  }
  void put(const std::string& name, const std::string& text) {
    std::ofstream(jobs_dir_.file(name), std::ios::binary) << text;
  }
  // The window is opened before it is pointed at the temporary folder, so the refresh is what
  // loads that folder's jobs and the capacity. Files put there before this call are therefore in
  // the list when it returns.
  CIconicDlg& open(int capacity = 6) {
    put("iconic.xml", "<iconic><move_list_capacity>" + std::to_string(capacity) + "</move_list_capacity></iconic>");
    iconic_open_window(top_, 1000, 720, false);
    CIconicDlg* w = iconic_window();
    EXPECT_NE(w, nullptr);
    w->jobs().set_folder(jobs_dir_.path().string() + "/");
    iconic_refresh_for_move();
    return *w;
  }
  // Clicks the middle of the cell, so the selection goes through the list's own hit test rather
  // than being set directly.
  void click_slot(CIconicDlg& w, int slot) {
    const ui::Rect r = w.move_list().cell_rect(slot);
    testing::mouse_click(w.move_list(), ui::MouseButton::Left, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }

  testing::TempDir devices_, jobs_dir_;
  std::string old_folder_;
  ui::MessageBoxHook old_box_;
  ui::BoxAnswer answer_ = ui::BoxAnswer::No;
  std::vector<std::string> boxes_;
  ui::Window top_;
};

// Job files count from 1 and slots from 0, so "2.job" fills slot 1 and leaves slot 0 empty.
TEST_F(IconicWindowTest, ButtonsFollowTheSelectedSlotAndTheRun) {
  put("2.job", "x");
  CIconicDlg& w = open();
  ASSERT_EQ(w.jobs().count(), 6);
  struct Case {
    int slot;
    int status;
    bool load, save, del, title, clear;
  } cases[] = {
      {1, 0, true, true, true, true, false},    // a job without a picture
      {0, 0, false, true, false, false, false},  // an empty slot
      {1, 1, false, false, true, true, false},   // a run is armed
      {0, 1, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    click_slot(w, c.slot);
    EXPECT_EQ(w.selected(), c.slot);
    runcontrol::set_job_i(runcontrol::jobf::kStatus, c.status);
    w.OnIdleUpdate();
    EXPECT_EQ(w.button(kIdLoad)->enabled(), c.load) << c.slot << " " << c.status;
    EXPECT_EQ(w.button(kIdSave)->enabled(), c.save) << c.slot << " " << c.status;
    EXPECT_EQ(w.button(kIdDelete)->enabled(), c.del) << c.slot << " " << c.status;
    EXPECT_EQ(w.button(kIdTitle)->enabled(), c.title) << c.slot << " " << c.status;
    EXPECT_EQ(w.button(kIdClearIcon)->enabled(), c.clear) << c.slot << " " << c.status;
    EXPECT_TRUE(w.button(kIdDeleteAll)->enabled());
  }
  // A picture enables CLEAR ICON.
  runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
  w.jobs().slot(1)->picture = ui::Image(4, 3, ui::rgb(1, 2, 3));
  click_slot(w, 1);
  w.OnIdleUpdate();
  EXPECT_TRUE(w.button(kIdClearIcon)->enabled());
}

TEST_F(IconicWindowTest, DeleteButtonAsksAndRemoves) {
  put("3.job", "x");
  CIconicDlg& w = open();
  // The selection alone does not enable the button; the idle update does, and it must run before
  // the click.
  click_slot(w, 2);
  w.OnIdleUpdate();
  answer_ = ui::BoxAnswer::Yes;
  testing::mouse_click(*w.button(kIdDelete), ui::MouseButton::Left, testing::centre_of(*w.button(kIdDelete)));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Job #3\n\nDo you want to delete this job?");
  EXPECT_FALSE(fs::exists(jobs_dir_.file("3.job")));
}

TEST_F(IconicWindowTest, ARebuildKeepsTheSelectionOnlyWhileItFits) {
  CIconicDlg& w = open(6);
  click_slot(w, 4);
  put("iconic.xml", "<iconic><move_list_capacity>8</move_list_capacity></iconic>");
  iconic_refresh_for_move();
  // Index 4 still exists among 8 slots, but not among 3, where the selection falls back to -1.
  EXPECT_EQ(w.selected(), 4);
  put("iconic.xml", "<iconic><move_list_capacity>3</move_list_capacity></iconic>");
  iconic_refresh_for_move();
  EXPECT_EQ(w.jobs().count(), 3);
  EXPECT_EQ(w.selected(), -1);
}

TEST_F(IconicWindowTest, LivePictureShowsTheBars) {
  CIconicDlg& w = open();
  EXPECT_EQ(w.live_source_label().text(), "Test Pattern (colour bars)");
  ASSERT_TRUE(w.capture().attached());
  ASSERT_TRUE(wait_for([&] { return !w.live_picture().shown().empty(); }));
  const ui::Image shown = w.live_picture().shown();
  // The sixth of eight bars is red.
  const ui::Colour red = shown.pixel(shown.width() * 11 / 16, 10);
  // Red sits in the low byte of a colour, while frames are stored B, G, R, so swapped channels
  // would fail here. The sample lies in the middle of the sixth bar: (5 + 0.5) / 8 = 11/16, which
  // for a width of 640 is x = 440, inside 400 to 479.
  EXPECT_GE(red & 0xFF, 250u);
  EXPECT_LE((red >> 16) & 0xFF, 4u);
  // Drawn into the control, fitted.
  w.live_picture().update_now();
  const ui::Image grabbed = w.live_picture().grab();
  // The fitted picture need not start at the control's corner, so the sample point is offset by
  // the rectangle's left and top.
  const ui::Rect fit = w.capture().video_rect();
  ASSERT_GT(fit.width(), 0);
  const ui::Colour on_screen = grabbed.pixel(fit.left + fit.width() * 11 / 16, fit.top + 3);
  EXPECT_GE(on_screen & 0xFF, 240u);
  EXPECT_LE((on_screen >> 8) & 0xFF, 20u);
}

TEST_F(IconicWindowTest, CameraMenuItemNamesTheCamera) {
  CIconicDlg& w = open();
  EXPECT_EQ(w.camera_label().text(), "Camera #1");
  std::vector<std::string> seen;
  auto old = ui::set_popup_menu_hook([&](const ui::PopupRequest& r) {
    for (const ui::MenuItem& m : r.items) seen.push_back(m.text);
    return kFirstCameraItem + 3;
  });
  w.send_command(kIdCameraButton);
  // The hook refers to the local `seen`, so it is removed as soon as the command has returned.
  // Item offset 3 gives "Camera #4", as labels count from 1.
  ui::set_popup_menu_hook(old);
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(w.camera_label().text(), "Camera #4");
}

// Finding no device is an ordinary result: a placeholder takes the list's place and no box
// appears.
TEST_F(IconicWindowTest, NoVideoDeviceListsItsPlaceholder) {
  unsetenv("TAVIX_TEST_VIDEO");
  CIconicDlg& w = open();
  EXPECT_EQ(w.live_source_names(), (std::vector<std::string>{"(No video capture devices found)"}));
  EXPECT_EQ(w.live_source_label().text(), "(No video capture devices found)");
  EXPECT_FALSE(w.capture().attached());
  EXPECT_FALSE(w.button(kIdLiveSourceSettings)->enabled());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(IconicWindowTest, FailedDiscoveryIsShownOnce) {
  // The subfolder is never created, so discovery itself fails. The list then stays empty, without
  // even the test pattern that is still switched on.
  video::set_device_folder((devices_.path() / "missing").string());
  CIconicDlg& w = open();
  EXPECT_EQ(boxes_, (std::vector<std::string>{"Failed to discover video capture devices."}));
  EXPECT_TRUE(w.live_source_names().empty());
}

TEST_F(IconicWindowTest, AStreamThatBreaksGivesItsBoxOnce) {
  setenv("TAVIX_TEST_VIDEO", "bars:fail=2", 1);
  open();
  ASSERT_TRUE(wait_for([&] { return !boxes_.empty(); }));
  EXPECT_EQ(boxes_[0], "The live video stopped: the test pattern stopped on cue.");
  // The condition is never true, so this simply runs the loop for the whole limit, giving a
  // repeated box the chance to appear.
  ui::run_until([] { return false; }, 200);
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(IconicWindowTest, OpeningAgainOnlyResizesAndControlsKeepTheirAnchors) {
  // With no window yet, a resize, a refresh and a close must all pass harmlessly.
  iconic_open_window(top_, 800, 600, true);
  EXPECT_EQ(iconic_window(), nullptr);  // resize only: nothing made
  iconic_refresh_for_move();
  iconic_close_window();

  CIconicDlg& w = open();
  const ui::Rect load = w.button(kIdLoad)->rect();
  const ui::Rect way = w.button(kIdWayPoint)->rect();
  const ui::Rect line = w.timeline().rect();
  const ui::Rect list = w.move_list().rect();
  iconic_open_window(top_, 900, 650, true);
  EXPECT_EQ(iconic_window(), &w);
  EXPECT_EQ(w.rect(), (ui::Rect{0, 0, 900, 650}));
  // Top-right controls follow the right edge; bottom ones the bottom edge.
  EXPECT_EQ(w.button(kIdLoad)->rect(), (ui::Rect{load.left - 100, load.top, load.right - 100, load.bottom}));
  EXPECT_EQ(w.button(kIdWayPoint)->rect(), (ui::Rect{way.left, way.top - 70, way.right, way.bottom - 70}));
  // Going from 1000 x 720 to 900 x 650 takes 100 off the right and 70 off the bottom. The timeline
  // keeps its left edge and height, so it narrows and moves up, whereas the list shrinks both
  // ways.
  EXPECT_EQ(w.timeline().rect(), (ui::Rect{line.left, line.top - 70, line.right - 100, line.bottom - 70}));
  EXPECT_EQ(w.move_list().rect(), (ui::Rect{list.left, list.top, list.right - 100, list.bottom - 70}));
}

TEST_F(IconicWindowTest, AHeldBrowseIsLetGoWhenTheWindowHides) {
  CIconicDlg& w = open();
  // The rig is not there: the browse arms nothing, but the hold is the window's.
  w.send_message(kMsgTransportPress, 0, 7);
  EXPECT_EQ(w.transport_held(), 7);
  // The parent is hidden, not the window itself, and the hold may end only later in the event
  // loop, hence the wait.
  top_.hide();
  ASSERT_TRUE(wait_for([&] { return w.transport_held() == 0; }));
}

}  // namespace
}  // namespace tavix::iconic
