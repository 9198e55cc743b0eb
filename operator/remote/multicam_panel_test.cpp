// The "Multicam Control" panel on the real window layer, driven by real
// clicks, keys and focus changes, against a recording fake of the rig, the
// slot files and the controller.

#include "operator/remote/multicam_panel.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "operator/remote/multicam.h"
#include "operator/storage/paths.h"
#include "operator/widgets/bound_slider.h"
#include "operator/widgets/direction_pad.h"
#include "operator/widgets/image_button.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/one_shot.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::remote {
namespace {

using Calls = std::vector<std::string>;
using testing::mouse_click;
using testing::mouse_press;
using testing::mouse_release;

// Head 0: pan 0, tilt 1, zoom 3, roll 8; head 1: pan 4, tilt 5.
class MulticamPanel : public ::testing::Test {
 protected:
  // Every test starts from a fresh home folder, so there is no names file unless the test writes
  // one. The panel and the shared state are reset as well, since both outlive a single test.
  void SetUp() override {
    ui::ensure_application();
    storage::set_home_folder(home.path().string() + "/");
    reset_multicam_panel();
    reset_multicam_state();
    MulticamServices& s = multicam_services();
    s = MulticamServices{};
    s.ctl_set_axis_mimic_state = [](int, int) {};
    s.get_axis_mimic_state = [this](int a) { return mimic.count(a) ? mimic[a] : 0; };
    s.has_learnt_curve = [this](int a) { return learnt.count(a) != 0; };
    s.mimic_exclusion = [](int) { return 0; };
    s.set_mimic_selection = [](int, int) {};
    s.axis_count = [] { return 10; };
    s.master_head = [this] { return master; };
    s.set_master_head = [this](int h) { master = h; };
    // The role is the index into the table: 0 pan, 1 tilt, 3 zoom, 4 roll. -1 means the head has
    // no axis for that role. Head 1 has only roles 0 and 1, giving 4 + 0 = 4 and 4 + 1 = 5.
    s.head_axis = [](int role, int head) {
      static const int kHead0[6] = {0, 1, -1, 3, 8, -1};
      if (head == 0) return kHead0[role];
      if (head == 1 && role < 2) return 4 + role;
      return -1;
    };
    s.load_boards = [] { return 2; };
    s.folder = [] { return std::string("mc/"); };
    // Slot tests are answered but not logged, so looking up which slots are stored does not
    // disturb the expected call lists. A store adds its path before the lookup and therefore
    // succeeds; any other operation on an unknown path reports the slot absent.
    s.process_job = [this](int op, const std::string& path) {
      if (op != kSlotTest) calls.push_back("job " + std::to_string(op) + " " + path);
      if (op == kSlotStore) files.insert(path);
      return files.count(path) ? 0 : kSlotAbsent;
    };
    s.ctl_goto_start = [this](int) { calls.push_back("goto_start"); };
    s.tio_stop = [this] { calls.push_back("tio_stop"); };
    s.run_move = [this](int) { calls.push_back("run_move"); };
    s.shoot_if_ready = [this] { calls.push_back("shoot"); };
    s.stop_and_wait = [] { return true; };
    s.make_still_move = [this](int f) { calls.push_back("still " + std::to_string(f)); };
    s.goto_position = [this](int, int) { calls.push_back("goto_position"); };
    s.select_head_axes = [this](int h) { calls.push_back("select_head " + std::to_string(h)); };
    MulticamPanelServices& p = multicam_panel_services();
    p.set_test_bit = [this](int bit, int v) { calls.push_back("bit " + std::to_string(bit) + "=" + std::to_string(v)); };
    // Any value other than exactly zero marks the entry " not at 0", so a comparison with a plain
    // "zero 3" also checks the position that was sent.
    p.set_axis_position = [this](int axis, float v) {
      calls.push_back("zero " + std::to_string(axis) + (v == 0.0f ? "" : " not at 0"));
    };
    // Three fixed decimals make the floats comparable as text: 1.25 on axis 0 in mode 1 becomes
    // "move 1 0 1.250".
    p.move_axis_mode = [this](int mode, int axis, float v) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "move %d %d %.3f", mode, axis, static_cast<double>(v));
      calls.push_back(buf);
    };
    p.axis_limits = [](int) { return std::optional<std::pair<float, float>>(std::make_pair(-50.0f, 50.0f)); };
    p.axis_position = [](int axis) { return axis == 3 ? 25.0f : 0.0f; };
    p.hhb_speed_step = [this] { return speed_step; };
    // Moves the same step that hhb_speed_step reports, so the next click sees the result of the
    // one before it. The log holds the new step, not the delta.
    p.step_hhb_speed = [this](int d) {
      speed_step += d;
      calls.push_back("speed " + std::to_string(speed_step));
    };
    // A second top-level window, focusable so that a test can take the focus away from the panel.
    other.create(nullptr, ui::Rect{700, 100, 900, 200}, 1, "Other", ui::WindowKind::TopLevel);
    other.set_focusable(true);
  }
  void TearDown() override {
    reset_multicam_panel();
    other.destroy();
    ui::process_events();
    // The fakes capture this fixture, so they must not stay in the program-wide multi-camera
    // services after it is gone.
    multicam_services() = MulticamServices{};
    reset_multicam_state();
    storage::set_home_folder("");
  }
  widgets::CTavixImageButton& button(int id) {
    widgets::CTavixImageButton* b = multicam_panel_button(id);
    EXPECT_NE(b, nullptr) << id;
    return *b;
  }
  void click(int id) { mouse_click(button(id), ui::MouseButton::Left, ui::Point{10, 10}); }
  // Empties the log as it returns it, so each expectation covers only the calls made since the
  // previous take.
  Calls take() {
    Calls c;
    c.swap(calls);
    return c;
  }

  testing::TempDir home;
  Calls calls;
  std::map<int, int> mimic;
  // Holds axis numbers, not cameras: axis 4 counts for camera 2 because it is head 1's pan.
  std::set<int> learnt;
  // The slot files that exist, by the full path the panel asks for, such as
  // "mc/MultiCam01Pos02.job".
  std::set<std::string> files;
  int master = 0;
  int speed_step = 5;
  ui::Window other;
};

TEST_F(MulticamPanel, OpensCompactWithItsButtonsPlayReadyAndTheNamesOfItsFile) {
  // Names two cameras and one position only, so the captions below show both names from the file
  // and the fallbacks "POS 2" and "CAMERA 3".
  testing::write_file(home.file(kNamesFileName), "camera01: Crane\r\r\npos01: Opening\r\r\ncamera02: Dolly\r\r\n");
  files.insert("mc/MultiCam01Pos02.job");
  learnt.insert(4);  // camera 2 holds a learnt move
  // Starts from idle so that the change to play-ready can be put down to opening the panel.
  multicam_state().transport = kTransportIdle;
  show_multicam_panel();
  ui::Window* w = multicam_panel_window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->text(), "Multicam Control");
  EXPECT_EQ(w->client_size().width, 330);
  EXPECT_EQ(multicam_state().transport, kTransportPlayReady);
  EXPECT_EQ(multicam_panel_button(kSlotButtonId + 11) != nullptr, true);
  EXPECT_EQ(multicam_panel_button(kSlotButtonId + 12), nullptr);  // 12 slots in the compact layout
  ASSERT_NE(multicam_panel_button(kCameraButtonId + 7), nullptr);   // 8 cameras
  EXPECT_EQ(button(kSlotButtonId).caption(), "Opening");
  EXPECT_EQ(button(kSlotButtonId + 1).caption(), "POS 2");
  EXPECT_EQ(button(kCameraButtonId).caption(), "Crane");
  EXPECT_EQ(button(kCameraButtonId + 1).caption(), "Dolly");
  EXPECT_EQ(button(kCameraButtonId + 2).caption(), "CAMERA 3");
  EXPECT_EQ(button(kModeButtonId).caption(), "POSITIONS");
  // Slot 1 (current) red, slot 2 stored lime, the rest white.
  EXPECT_EQ(button(kSlotButtonId + 1).image(), kBmpRed);
  EXPECT_EQ(button(kSlotButtonId).image(), kBmpWhite);
  // A slot stored meanwhile shows at the next image update; the selected
  // slot stays the state's current one.
  files.insert("mc/MultiCam01Pos03.job");
  multicam_panel_update_slot_images(0);
  EXPECT_EQ(button(kSlotButtonId + 1).image(), kBmpRed);
  EXPECT_EQ(button(kSlotButtonId + 2).image(), kBmpLime);
  // Camera 1 selected red; camera 2 with a learnt move lime; the eighth has no status image.
  EXPECT_EQ(button(kCameraButtonId).image(), kBmpRed);
  EXPECT_EQ(button(kCameraButtonId + 1).image(), kBmpLime);
  EXPECT_EQ(button(kCameraButtonId + 7).image(), kBmpWhite);
  EXPECT_EQ(multicam_panel_button(kAfButtonId) != nullptr, true);
  // The sliders stand on the master head's zoom and roll.
  EXPECT_EQ(multicam_panel_slider(kZoomSliderId)->axis(), 3);
  EXPECT_EQ(multicam_panel_slider(kRollSliderId)->axis(), 8);
  // The fake puts axis 3 at 25 within limits of -50 to 50: (25 + 50) / 100 = 0.75 of the travel,
  // which is 7500 on the slider.
  EXPECT_EQ(multicam_panel_slider(kZoomSliderId)->GetPos(), 7500);
}

TEST_F(MulticamPanel, FullScreenFromTheFileHasFourteenSlotsSevenCamerasAndNoAf) {
  testing::write_file(home.file(kNamesFileName), "FullScreen: true\r\r\n");
  show_multicam_panel();
  ASSERT_TRUE(multicam_panel_open());
  // Index 13 is the fourteenth slot. For the cameras, index 6 present and index 7 absent together
  // pin the count at seven.
  EXPECT_NE(multicam_panel_button(kSlotButtonId + 13), nullptr);
  EXPECT_EQ(multicam_panel_button(kCameraButtonId + 7), nullptr);
  EXPECT_NE(multicam_panel_button(kCameraButtonId + 6), nullptr);
  EXPECT_EQ(multicam_panel_button(kAfButtonId), nullptr);
  EXPECT_EQ(multicam_panel_names()->fullscreen, true);
}

TEST_F(MulticamPanel, MenuCommandOpensAndClosesAndShowBringsTheSamePanelBack) {
  toggle_multicam_panel();
  ui::Window* first = multicam_panel_window();
  ASSERT_NE(first, nullptr);
  show_multicam_panel();
  // The same window pointer shows that a second show reuses the open panel instead of building
  // another.
  EXPECT_EQ(multicam_panel_window(), first);
  toggle_multicam_panel();
  EXPECT_FALSE(multicam_panel_open());
  show_multicam_panel();
  ASSERT_TRUE(multicam_panel_open());
  // Escape is a third way to close, after the menu command, and needs the panel opened again
  // first.
  testing::key_click(*multicam_panel_window(), ui::kKeyEscape);
  EXPECT_FALSE(multicam_panel_open());
}

TEST_F(MulticamPanel, TransportModeSlotAndCameraButtonsActOnTheSharedState) {
  show_multicam_panel();
  // Drops whatever opening the panel logged, so the later lists hold only what the clicks cause.
  take();
  click(kModeButtonId);
  EXPECT_EQ(multicam_state().positions_mode, kMovesMode);
  EXPECT_EQ(button(kModeButtonId).caption(), "MOVES");
  // Captions count from 1, so slot index 2 reads "MOVE 3" once the mode has changed.
  EXPECT_EQ(button(kSlotButtonId + 2).caption(), "MOVE 3");
  click(kRecordButton);
  // The three transport images change together: lighting one puts the other two back to their
  // plain images.
  EXPECT_EQ(button(kRecordButton).image(), kBmpRecordLit);
  EXPECT_EQ(button(kPlayButton).image(), kBmpPlay);
  EXPECT_EQ(button(kStopButton).image(), kBmpStop);
  click(kSlotButtonId + 2);
  EXPECT_EQ(multicam_state().current_slot, 2);
  EXPECT_EQ(button(kSlotButtonId + 2).image(), kBmpRed);
  click(kStopButton);
  EXPECT_EQ(button(kStopButton).image(), kBmpStopLit);
  const Calls c = take();
  // Searched for rather than compared as a whole list, because the earlier presses may have logged
  // calls of their own.
  EXPECT_NE(std::find(c.begin(), c.end(), "tio_stop"), c.end());
  // A camera press in positions mode selects that head's axes.
  click(kModeButtonId);
  click(kCameraButtonId + 1);
  EXPECT_EQ(master, 1);
  EXPECT_EQ(button(kCameraButtonId + 1).image(), kBmpRed);
  // The whole list is compared here: the mode change and the camera press together may cause
  // nothing but the selection of head 1.
  EXPECT_EQ(take(), Calls{"select_head 1"});
  // Role 0 of head 1 is axis 4, so the shared state has followed the new head and no longer holds
  // head 0's pan axis.
  EXPECT_EQ(multicam_state().head_axes[0], 4);
  // The hand-held box's entry points press the same buttons.
  multicam_panel_press_slot(3, true);
  // The true flag asks for recording, so Record lights again although Stop was the last transport
  // button clicked.
  EXPECT_EQ(button(kRecordButton).image(), kBmpRecordLit);
  multicam_panel_toggle_mode();
  // The panel was put back into positions mode above, so one toggle through the entry point ends
  // in moves mode.
  EXPECT_EQ(multicam_state().positions_mode, kMovesMode);
  multicam_panel_press_camera(0);
  EXPECT_EQ(master, 0);
}

TEST_F(MulticamPanel, TriggersHoldTheirTestBitsAndLetGoWhenThePanelLosesTheFocus) {
  show_multicam_panel();
  take();
  // Both triggers share button id 2003, so they are told apart by the flag and not by a lookup on
  // the id.
  widgets::CTavixImageButton* trigger = multicam_panel_trigger(false);
  widgets::CTavixImageButton* trigger3 = multicam_panel_trigger(true);
  mouse_press(*trigger, ui::MouseButton::Left, ui::Point{10, 10});
  EXPECT_EQ(trigger->image(), kBmpGreen);
  EXPECT_TRUE(trigger->pressed());
  mouse_release(*trigger, ui::MouseButton::Left, ui::Point{10, 10});
  mouse_press(*trigger3, ui::MouseButton::Left, ui::Point{10, 10});
  // The second trigger is still held here, with no mouse release. Its "bit 3=0" in the list below
  // can come only from the panel losing the focus.
  ASSERT_TRUE(testing::give_focus(other));
  EXPECT_EQ(take(), (Calls{"bit 0=1", "bit 0=0", "bit 3=1", "bit 3=0"}));
  click(kAfButtonId);
  EXPECT_TRUE(multicam_af_flag());
  EXPECT_EQ(button(kAfButtonId).image(), kBmpBarLit);
  click(kAfButtonId);
  EXPECT_EQ(button(kAfButtonId).image(), kBmpBar);
  // AF latches: each full click sends one change of bit 1, where the triggers send one on the
  // press and another on letting go.
  EXPECT_EQ(take(), (Calls{"bit 1=1", "bit 1=0"}));
}

TEST_F(MulticamPanel, PadHeldWhenThePanelClosesStopsPanAndTilt) {
  show_multicam_panel();
  take();
  // The point lies to one side of the pad at mid height, so the press asks for pan 1.250 and no
  // tilt.
  mouse_press(*multicam_panel_pad(), ui::MouseButton::Left, ui::Point{170, 85});
  toggle_multicam_panel();
  EXPECT_FALSE(multicam_panel_open());
  // The first two entries are the jog. The other four come from closing with the pad still held:
  // pan (axis 0) and then tilt (axis 1) are each set to zero in mode 1 and mode 2.
  EXPECT_EQ(take(), (Calls{"move 1 0 1.250", "move 1 1 0.000", "move 1 0 0.000", "move 2 0 0.000", "move 1 1 0.000",
                           "move 2 1 0.000"}));
}

TEST_F(MulticamPanel, FasterAndSlowerStepTheBoxSpeedAndStopAtTheEnds) {
  show_multicam_panel();
  take();
  // Set one step below the top: the first click goes 7 + 1 = 8 and the second finds no step above
  // 8. Setting 1 afterwards does the same at the bottom, 1 - 1 = 0, and neither blocked click logs
  // anything.
  speed_step = 7;
  click(kFasterButtonId);
  click(kFasterButtonId);  // at 1.0: nothing
  speed_step = 1;
  click(kSlowerButtonId);
  click(kSlowerButtonId);  // at 0.004: nothing
  EXPECT_EQ(take(), (Calls{"speed 8", "speed 0"}));
}

TEST_F(MulticamPanel, HoldingTheSelectedCameraThreeSecondsDeclaresItsAxesAtZero) {
  show_multicam_panel();
  take();
  widgets::CTavixImageButton& other_camera = button(kCameraButtonId + 1);
  mouse_press(other_camera, ui::MouseButton::Left, ui::Point{10, 10});
  // The hold timer going inactive shows that the hold has run its full time, so the empty log that
  // follows is a real result and not a check made too early. 10000 is only the limit for waiting.
  ASSERT_TRUE(ui::run_until([&] { return !other_camera.timer_active(widgets::kHoldTimerId); }, 10000));
  EXPECT_TRUE(take().empty());  // not the current camera: nothing
  // The release must not select this camera. The second half needs camera 1 to be current still;
  // with camera 2 selected the zeros would go to axes 4 and 5.
  mouse_release(other_camera, ui::MouseButton::Left, ui::Point{100, 100});
  widgets::CTavixImageButton& current = button(kCameraButtonId);
  mouse_press(current, ui::MouseButton::Left, ui::Point{10, 10});
  ASSERT_TRUE(ui::run_until([&] { return !calls.empty(); }, 10000));
  // Head 0 has six roles, two of them without an axis, so four axes are declared and none is sent
  // for -1.
  EXPECT_EQ(take(), (Calls{"zero 0", "zero 1", "zero 3", "zero 8"}));
}

// The settings dialog run by SETTINGS, acted on once it is up.
class MulticamSettings : public MulticamPanel {
 protected:
  // The click on SETTINGS returns only when the dialog has closed, so the work has to be scheduled
  // before it. The timer callback looks for the dialog, tries again after 5 if it is not up yet,
  // and then runs act inside the modal loop. act must close the dialog, or the click never
  // returns. Capturing the locals by reference works because they outlive that click.
  void run(const std::function<void(ui::Window&)>& act) {
    ui::OneShot later;
    std::function<void()> look;
    look = [&] {
      ui::Window* d = multicam_settings_window();
      if (d == nullptr || !d->shown()) {
        later.start(5, look);
        return;
      }
      act(*d);
    };
    later.start(0, look);
    click(kSettingsButtonId);
  }
  // Types with real key events after emptying the edit. A failed ASSERT leaves only this helper,
  // not the test that called it, and needs the helper to return void.
  static void type_into(ui::Window& d, int id, const std::string& text) {
    ui::Edit* e = static_cast<ui::Edit*>(d.child(id));
    ASSERT_NE(e, nullptr) << id;
    ASSERT_TRUE(testing::give_focus(*e));
    testing::key_click(*e, 'A', ui::kModControl);
    e->set_text("");
    testing::type_text(*e, text);
  }
  static void press(ui::Window& d, int id) {
    ui::Window* b = d.child(id);
    ASSERT_NE(b, nullptr) << id;
    mouse_click(*b, ui::MouseButton::Left, testing::centre_of(*b));
  }
};

TEST_F(MulticamSettings, SaveWritesTheFileAndTheCaptionsCloseLeavesBoth) {
  show_multicam_panel();
  run([](ui::Window& d) {
    EXPECT_EQ(d.text(), "Multicam Control - Settings");
    type_into(d, 2500, "Crane");
    type_into(d, 2000, "Wide");
    press(d, 7365);  // Save
    // Typed after Save, so the text exists only in the edit when Close drops it; the second
    // camera's caption and file line below must not show it.
    type_into(d, 2501, "Unsaved");
    press(d, 2);     // Close
  });
  EXPECT_EQ(button(kCameraButtonId).caption(), "Crane");
  EXPECT_EQ(button(kCameraButtonId + 1).caption(), "CAMERA 2");
  EXPECT_EQ(button(kSlotButtonId).caption(), "Wide");
  const std::string text = testing::read_file(home.file(kNamesFileName));
  // A position line follows the line of the camera it belongs to, so finding both as one piece
  // also checks that "Wide" was filed under the first camera.
  EXPECT_NE(text.find("camera01: Crane\r\r\npos01: Wide\r\r\n"), std::string::npos);
  // A camera without a name still gets its line, with nothing after the colon and the space.
  EXPECT_NE(text.find("camera02: \r\r\n"), std::string::npos);
  // Escape and Escape: the settings dialog first, then the panel.
  ASSERT_TRUE(multicam_panel_open());
}

TEST_F(MulticamSettings, ANameThatWouldComeBackCutIsRefusedAndNothingIsWritten) {
  show_multicam_panel();
  run([](ui::Window& d) {
    // Id 2502 is the third camera's edit, which is why the last check looks at camera_names[2].
    type_into(d, 2502, "Left|Right");
    press(d, 7365);
    press(d, 2);
  });
  // The refusal comes before any copying or writing: the fresh home folder still has no names
  // file, and the open panel's name is still empty.
  EXPECT_FALSE(std::filesystem::exists(home.file(kNamesFileName)));
  EXPECT_EQ(multicam_panel_names()->camera_names[2], "");
}

}  // namespace
}  // namespace tavix::remote
