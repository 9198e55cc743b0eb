// "Play Sound with Move" under real clicks and keys: Apply writes the job's
// sound settings and loads the typed file, a file that will not load keeps
// the dialog open with its error, and the tool buttons reach the sound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "operator/runcontrol/move_sound.h"
#include "operator/runcontrol/runcontrol_test_support.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_edit.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::runcontrol {
namespace {

// Drives the dialog through simulated mouse and key events, then checks the job, move_sound() and
// the recorded message boxes. Each test starts from a reset sound, the null device and a fresh
// one-second WAV made by sox, so sox must be installed. The helpers find controls by type, text or
// command id, and they process pending events after input so that its effects are in place before
// the checks.
class SoundDialogTest : public testing::RunControlTest {
 protected:
  void SetUp() override {
    ui::ensure_application();
    RunControlTest::SetUp();
    reset_move_sound();
    set_sound_device("null");
    wav_ = dir_.file("take.wav").string();
    ASSERT_EQ(std::system(("sox -n -r 8000 -b 16 -c 1 '" + wav_ + "' synth 1 sine 300 2>/dev/null").c_str()), 0);
  }
  void TearDown() override {
    // A test may end with its dialog open, as the failed load does. It goes first, and its events
    // are processed, because its controls point into state that is reset afterwards.
    if (widgets::CDialogWindow* d = sound_dialog()) d->destroy();
    ui::process_events();
    reset_move_sound();
    jobs::reset_job_state();  // the job's sound settings Apply wrote
    RunControlTest::TearDown();
  }
  widgets::CDialogWindow& open() {
    show_sound_dialog();
    widgets::CDialogWindow* d = sound_dialog();
    EXPECT_NE(d, nullptr);
    ui::process_events();
    return *d;
  }
  template <class T>
  static T* first(widgets::CDialogWindow& d) {
    // Returns the first child of that type, which is enough while the dialog has one check box,
    // one numeric field and one text field.
    for (ui::Window* w : d.children()) {
      if (auto* t = dynamic_cast<T*>(w)) return t;
    }
    return nullptr;
  }
  static ui::Window* button(widgets::CDialogWindow& d, const std::string& text) {
    // The whole text must match, so "Play" does not find the "Play Sound Settings" heading.
    for (ui::Window* w : d.children()) {
      if (w->text() == text) return w;
    }
    return nullptr;
  }
  static void click(ui::Window* w) {
    // A failed ASSERT leaves just this helper, not the test that called it.
    ASSERT_NE(w, nullptr);
    ::tavix::testing::mouse_click(*w, ui::MouseButton::Left, ::tavix::testing::centre_of(*w));
    ui::process_events();
  }
  // Replaces a field's text by typing, then Return.
  static void type_into(ui::Window* field, const std::string& text) {
    ASSERT_NE(field, nullptr);
    // Keys go to the focused field; Ctrl+A then selects the old text so that typing replaces it.
    ASSERT_TRUE(::tavix::testing::give_focus(*field));
    ::tavix::testing::key_click(*field, 'A', ui::kModControl);
    ::tavix::testing::type_text(*field, text);
    ::tavix::testing::key_click(*field, ui::kKeyReturn);
    ui::process_events();
  }
  ::tavix::testing::TempDir dir_;
  std::string wav_;
};

TEST_F(SoundDialogTest, ApplyWritesTheJobAndLoadsTheTypedFile) {
  // Starting from 0 lets a single click on the check box give 1, and 5 differs from the -12 typed
  // later.
  job().set_i32(jobf::kSoundOn, 0);
  job().set_i32(jobf::kSoundOffset, 5);
  widgets::CDialogWindow& d = open();
  EXPECT_EQ(d.text(), "Play Sound with Move");
  auto* name = first<widgets::CTextEdit>(d);
  ASSERT_NE(name, nullptr);
  // The path in place after reset_move_sound().
  EXPECT_EQ(name->text(), "Timecode.wav");
  type_into(name, wav_);
  click(first<widgets::CCheckBox>(d));
  type_into(first<widgets::CNumericEdit>(d), "-12");
  EXPECT_EQ(job().i32(jobf::kSoundOn), 0) << "working copies until Apply";
  // Apply closes the dialog here, so the checks below read the job, move_sound() and
  // sound_dialog() instead of d.
  click(d.child(widgets::kCmdApply));
  EXPECT_EQ(job().i32(jobf::kSoundOn), 1);
  EXPECT_EQ(job().i32(jobf::kSoundOffset), -12);
  EXPECT_TRUE(move_sound().loaded);
  EXPECT_EQ(move_sound().path, wav_);
  EXPECT_EQ(sound_dialog(), nullptr) << "an accepted file closes the dialog";
}

TEST_F(SoundDialogTest, AFileThatWillNotLoadKeepsTheDialog) {
  widgets::CDialogWindow& d = open();
  // This file is never created, so the load must fail.
  type_into(first<widgets::CTextEdit>(d), dir_.file("missing.wav").string());
  click(d.child(widgets::kCmdApply));
  EXPECT_TRUE(messages.has("error:Wave file not accepted \n Check by playing in Windows Media Player"));
  EXPECT_NE(sound_dialog(), nullptr);
}

TEST_F(SoundDialogTest, ToolButtonsLoadInformAndUnload) {
  widgets::CDialogWindow& d = open();
  type_into(first<widgets::CTextEdit>(d), wav_);
  click(button(d, "Load"));
  ASSERT_TRUE(move_sound().loaded);
  click(button(d, "Info"));
  // The numbers follow from the sox options in SetUp: 16 bits, 8000 and one channel.
  EXPECT_TRUE(messages.has("inform:Wave File - Data is 16 bits Frequency is 8000 bits channels 1"));
  click(button(d, "Play"));
  click(button(d, "Stop"));
  EXPECT_FALSE(sound_out().playing());
  // The tool button that unloads the sound; the window stays open, so Info and Exit can still be
  // clicked.
  click(button(d, "Close"));
  EXPECT_FALSE(move_sound().loaded);
  click(button(d, "Info"));
  EXPECT_TRUE(messages.has("inform:Wave file did not read in"));
  click(d.child(widgets::kCmdExit));
  EXPECT_EQ(sound_dialog(), nullptr);
}

}  // namespace
}  // namespace tavix::runcontrol
