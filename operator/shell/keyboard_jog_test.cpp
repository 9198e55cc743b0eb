/*
 * Checks the keyboard jog at two levels. The first fixture hands key messages straight to the jog
 * functions and compares the exact list of calls the recording controller took; the second sends
 * key and focus events to real windows, so they must pass through the key watch first. In a
 * recorded "move", the first number is the direction or mode (0 stops a letter's jog, 4 stops the
 * jog of "O") and the second is the axis. Held keys, pending releases and the grace are
 * process-wide state, so every test begins and ends with a reset.
 */
#include "operator/shell/keyboard_jog.h"

#include <gtest/gtest.h>

#include "operator/shell/controller_fake_test_support.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/storage/config_keys.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/window.h"
#include "testing/ui/input_glue.h"

namespace tavix::shell {
namespace {

class KeyboardJogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before the grace is set, because it puts the grace back to kRepeatGraceMs.
    // It also sends no stops, so nothing from an earlier test shows up in the recorded calls.
    reset_keyboard_jog();
    reset_hhb_state();
    storage::main_settings() = storage::MainSettings{};
    storage::main_settings().KeyboardJog = true;
    set_keyboard_jog_release_grace(0);  // a key-up decides at once here
  }
  // Also drops the any_grip_active callback, which may hold a reference to a local of the test
  // that has just ended.
  void TearDown() override { reset_keyboard_jog(); }
  void key(int msg, int vk) { pc_keyboard_jog(msg, vk); }
  testing::RecordingController ctl_;
};

TEST_F(KeyboardJogTest, LetterPairsJogTheirAxesUntilKeyUp) {
  struct Case {
    int key;
    const char* start;
    const char* stop;
  };
  // Each pair's axis and direction come from the letter table: 'B' is axis 4, direction 2, so it
  // starts with "move 2 4" and stops with "move 0 4".
  for (const Case& c : {Case{'A', "move 1 0", "move 0 0"}, Case{'Z', "move 2 0", "move 0 0"},
                        Case{'S', "move 1 1", "move 0 1"}, Case{'C', "move 2 2", "move 0 2"},
                        Case{'F', "move 1 3", "move 0 3"}, Case{'B', "move 2 4", "move 0 4"},
                        Case{'H', "move 1 5", "move 0 5"}, Case{'M', "move 2 6", "move 0 6"}}) {
    ctl_.sent.clear();
    key(kKeyDownMsg, c.key);
    key(kKeyDownMsg, c.key);  // a repeat of a held key sends nothing
    key(kKeyUpMsg, c.key);
    EXPECT_EQ(ctl_.sent, (std::vector<std::string>{c.start, c.stop})) << static_cast<char>(c.key);
  }
  // The repeated key-down must not count twice, or a key would still count as held after its
  // single key-up.
  EXPECT_EQ(keyboard_jogs_held(), 0);
}

TEST_F(KeyboardJogTest, WithoutKeyboardJogOnlyOJogsAndAHeldKeyStillStops) {
  key(kKeyDownMsg, 'A');
  storage::main_settings().KeyboardJog = false;
  key(kKeyUpMsg, 'A');  // switched off while held: the jog still ends
  // 'S' is pressed with the setting off, so it is never marked as held, and its key-up finds
  // neither a held key nor the setting and sends nothing.
  key(kKeyDownMsg, 'S');
  key(kKeyUpMsg, 'S');
  key(kKeyDownMsg, 'O');
  key(kKeyUpMsg, 'O');
  key(kKeyDownMsg, 'Q');
  EXPECT_EQ(ctl_.sent, (std::vector<std::string>{"move 1 0", "move 0 0", "move 3 0", "move 4 0"}));
}

// The stops are expected in order of key code ('A' 65, 'J' 74, 'O' 79), since the release walks
// the codes from 0 to 255 and not the order of the presses. The second call finds no key held and
// adds nothing.
TEST_F(KeyboardJogTest, LeavingTheWindowStopsEveryHeldJogOnce) {
  key(kKeyDownMsg, 'A');
  key(kKeyDownMsg, 'J');
  key(kKeyDownMsg, 'O');
  ctl_.sent.clear();
  keyboard_jog_release_all();
  keyboard_jog_release_all();
  EXPECT_EQ(ctl_.sent, (std::vector<std::string>{"move 0 0", "move 0 6", "move 4 0"}));
}

TEST_F(KeyboardJogTest, EqualsAndMinusStepTheBoxSpeedUnlessAGripIsActive) {
  bool grip = false;
  // The callback is asked at each press and captures by reference, so setting grip later changes
  // the answer without installing it again.
  keyboard_jog_services().any_grip_active = [&] { return grip; };
  key(kKeyDownMsg, 187);
  key(kKeyDownMsg, 189);
  // A second press without a key-up still steps, because "=" and "-" are never marked as held. The
  // last press, made with the grip active, leaves no fourth entry.
  key(kKeyDownMsg, 189);
  grip = true;
  key(kKeyDownMsg, 187);
  EXPECT_EQ(ctl_.sent, (std::vector<std::string>{"hhb_speed 0.65", "hhb_speed 0.5", "hhb_speed 0.35"}));
}

TEST_F(KeyboardJogTest, AReleaseSeenAnywhereStopsOnlyAHeldKey) {
  key(kKeyDownMsg, 'A');
  key(kKeyDownMsg, 'O');
  keyboard_jog_key_released('A');
  keyboard_jog_key_released('A');  // once
  // Here a key that is not held is ignored even with KeyboardJog on, whereas a key-up through
  // pc_keyboard_jog would send "move 0 1" for it.
  keyboard_jog_key_released('S');  // not held: nothing to stop
  keyboard_jog_key_released('O');
  EXPECT_EQ(ctl_.sent, (std::vector<std::string>{"move 1 0", "move 3 0", "move 0 0", "move 4 0"}));
  EXPECT_EQ(keyboard_jogs_held(), 0);
}

// The same through the real window layer: Qt key and focus events on a
// main window with a text field.
class KeyboardJogWindowTest : public KeyboardJogTest {
 protected:
  void SetUp() override {
    KeyboardJogTest::SetUp();
    ui::ensure_application();
    ASSERT_TRUE(main_.create(nullptr, ui::Rect{0, 0, 300, 200}, 0, "Main", ui::WindowKind::Main));
    ASSERT_TRUE(pad_.create(&main_, ui::Rect{0, 0, 100, 50}, 1, "", ui::WindowKind::Child));
    // The pad gives the main window a place for the focus that is not a text field, so its keys
    // count as jog keys.
    pad_.set_focusable(true);
    ASSERT_TRUE(edit_.create(&main_, ui::Rect{0, 60, 100, 90}, 2, "", ui::WindowKind::Child));
    pad_.show();
    edit_.show();
    main_.show(true);
    watch_keyboard_jog(&main_);
    ASSERT_TRUE(tavix::testing::give_focus(pad_));
    // Drops anything sent while the windows were set up, so a test sees only its own calls.
    ctl_.sent.clear();
  }
  void TearDown() override {
    // The watch goes first, while the windows and the recording controller still exist, because
    // removing it stops any jog still held.
    watch_keyboard_jog(nullptr);
    KeyboardJogTest::TearDown();
  }
  ui::Window main_;
  ui::Window pad_;
  ui::Edit edit_;
};

TEST_F(KeyboardJogWindowTest, AJogStopsWhenTheFocusLeavesWhileTheKeyIsHeld) {
  tavix::testing::key_press(pad_, 'A');
  EXPECT_EQ(ctl_.sent, std::vector<std::string>{"move 1 0"});
  // The text field belongs to the same main window, so moving the focus into it is enough to count
  // as leaving; no key-up is sent.
  ASSERT_TRUE(tavix::testing::give_focus(edit_));
  EXPECT_EQ(ctl_.sent, (std::vector<std::string>{"move 1 0", "move 0 0"}));
  EXPECT_EQ(keyboard_jogs_held(), 0);
}

TEST_F(KeyboardJogWindowTest, AutoRepeatOfAHeldKeySendsOneJog) {
  tavix::testing::key_press(pad_, 'D');
  // These events carry the repeat flag. With the grace at 0, a repeat's key-up taken for a real
  // one would add a stop at once.
  tavix::testing::key_auto_repeat(pad_, 'D', 20);
  EXPECT_EQ(ctl_.sent, std::vector<std::string>{"move 1 2"});
  tavix::testing::key_release(pad_, 'D');
  EXPECT_EQ(ctl_.sent, (std::vector<std::string>{"move 1 2", "move 0 2"}));
}

// Auto-repeat read as release/press pairs without the repeat flag (as X
// hands them when the press is read after the release): the key stays
// held, one jog; only a release that no press follows stops it, once the
// grace has passed.
TEST_F(KeyboardJogWindowTest, ARepeatsReleaseAndPressPairKeepsTheJogAndOnlyARealReleaseStopsIt) {
  // The fixture's grace of 0 would end the jog at the first release of a pair, so this test needs
  // the real one.
  set_keyboard_jog_release_grace(kRepeatGraceMs);
  tavix::testing::key_press(pad_, 'D');
  for (int i = 0; i < 10; ++i) {
    // The release only starts the key's timer, and the press that follows cancels it before it can
    // send the stop.
    tavix::testing::key_release(pad_, 'D');
    tavix::testing::key_press(pad_, 'D');
  }
  EXPECT_EQ(ctl_.sent, std::vector<std::string>{"move 1 2"});
  keyboard_jog_key_released('D');  // the watch's view of a pair's release
  EXPECT_EQ(keyboard_jog_releases_pending(), 1);
  tavix::testing::key_press(pad_, 'D');
  EXPECT_EQ(keyboard_jog_releases_pending(), 0) << "no stop is left to come";
  EXPECT_EQ(ctl_.sent, std::vector<std::string>{"move 1 2"});
  tavix::testing::key_release(pad_, 'D');
  // The stop is sent by the timer, so the event loop has to run before it can appear.
  EXPECT_TRUE(ui::run_until([&] { return ctl_.sent.size() == 2; }, 10000));
  EXPECT_EQ(ctl_.sent, (std::vector<std::string>{"move 1 2", "move 0 2"}));
  EXPECT_EQ(keyboard_jogs_held(), 0);
}

TEST_F(KeyboardJogWindowTest, TextTypedIntoAFieldOrAnotherWindowNeverJogs) {
  ASSERT_TRUE(tavix::testing::give_focus(edit_));
  // All the letters typed here and below are jog letters, and KeyboardJog is on, so only the focus
  // keeps them from starting jogs.
  tavix::testing::type_text(edit_, "asdf");
  EXPECT_EQ(edit_.text(), "asdf");
  ui::Window dialog;
  ASSERT_TRUE(dialog.create(nullptr, ui::Rect{0, 0, 100, 100}, 0, "Dialog", ui::WindowKind::TopLevel));
  ui::Edit field;
  ASSERT_TRUE(field.create(&dialog, ui::Rect{0, 0, 90, 30}, 1, "", ui::WindowKind::Child));
  field.show();
  ASSERT_TRUE(tavix::testing::give_focus(field));
  tavix::testing::type_text(field, "zxcv");
  EXPECT_EQ(field.text(), "zxcv");
  // Key-ups of typed letters may send stops; nothing ever starts.
  for (const std::string& s : ctl_.sent) EXPECT_EQ(s.rfind("move 0 ", 0), 0u) << s;
}

TEST_F(KeyboardJogWindowTest, KeysTypedIntoANumberCellOfOursNeitherJogNorStepTheSpeed) {
  // A window of ours that takes typed numbers, as the editor's cells do.
  ui::Window cell;
  ASSERT_TRUE(cell.create(&main_, ui::Rect{120, 0, 200, 30}, 3, "", ui::WindowKind::Child));
  cell.set_focusable(true);
  cell.set_text_entry(true);
  cell.show();
  ASSERT_TRUE(tavix::testing::give_focus(cell));
  ctl_.sent.clear();
  // The letters are wrapped in int so that the list has a single element type, which the loop
  // needs to deduce it.
  for (int k : {int{'A'}, int{'S'}, 189, 187}) {
    tavix::testing::key_press(cell, k);
    tavix::testing::key_release(cell, k);
  }
  // Only lines that begin with "move 0 " pass, so a jog start such as "move 1 0" fails here, and
  // so does any "hhb_speed" line.
  for (const std::string& s : ctl_.sent) EXPECT_EQ(s.rfind("move 0 ", 0), 0u) << s;
  EXPECT_EQ(keyboard_jogs_held(), 0);
  // A jog held in the main window and released, with Ctrl, in the cell.
  ASSERT_TRUE(tavix::testing::give_focus(pad_));
  tavix::testing::key_press(pad_, 'D');
  // The key is still down when the focus moves to the cell, so the stop can only come from the
  // focus change.
  ASSERT_TRUE(tavix::testing::give_focus(cell));
  EXPECT_EQ(keyboard_jogs_held(), 0) << "the focus moved: the jog stopped";
}

}  // namespace
}  // namespace tavix::shell
