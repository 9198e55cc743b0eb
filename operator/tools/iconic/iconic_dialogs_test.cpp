// The launcher's text label, control buttons, scale and title dialogs.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "operator/runcontrol/run_job.h"
#include "operator/tools/iconic/iconic_jobs.h"
#include "operator/tools/iconic/iconic_label.h"
#include "operator/tools/iconic/iconic_scale.h"
#include "operator/tools/iconic/iconic_title.h"
#include "operator/tools/iconic/iconic_window.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/one_shot.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::iconic {
namespace {

// Lets events run while it waits, which the held button's repeat depends on.
bool wait_for(const std::function<bool()>& done) { return ui::run_until(done, 20000); }

// Joins the four fields in the order hours, minutes, seconds, frames, so one comparison also
// catches a wrong carry in a neighbouring field.
std::string shown(const ScaleFields& f) {
  return f.Text(0) + ":" + f.Text(1) + ":" + f.Text(2) + "." + f.Text(3);
}

TEST(IconicScaleFields, LengthsAndSteps) {
  ScaleFields f;
  f.SetLength(9000, 25);
  // 9000 frames at 25 a second are 360 seconds, which is 6 minutes.
  EXPECT_EQ(shown(f), "0:06:00.00");
  EXPECT_EQ(f.TotalFrames(), 9000);
  f.SetLength(100, 25);
  EXPECT_EQ(shown(f), "0:00:04.00");
  f.SetLength(7, 0);  // no frame rate: one frame a second
  EXPECT_EQ(f.rate, 1);
  EXPECT_EQ(shown(f), "0:00:07.00");

  // Carries up and down; the hours stop at 10 and at 0.
  f.SetLength(((10 * 3600 + 59 * 60 + 59) * 25) + 24, 25);
  EXPECT_EQ(shown(f), "10:59:59.24");
  // Step 6 is one frame up. Frame 24 wraps to 0 and carries through seconds and minutes, both at
  // 59, but the hours are already at 10 and stay there.
  f.Step(6);
  EXPECT_EQ(shown(f), "10:00:00.00");
  f.SetLength(0, 25);
  // Step 7 is one frame down. From zero it borrows through each lower field, giving 24, 59 and 59,
  // while the hours cannot go below 0.
  f.Step(7);
  EXPECT_EQ(shown(f), "0:59:59.24");
  f.Step(1);
  EXPECT_EQ(f.hours, 0);
  f.Step(2);
  EXPECT_EQ(shown(f), "1:00:59.24");  // minutes 59 -> 0 carries into the hours
}

// Validate takes the text as typed, rewrites it in place to what the label should show, and stores
// the number in its field. It returns false only for text it refuses outright, such as a letter; a
// number that is too large is corrected and still accepted.
TEST(IconicScaleFields, TypedValuesStayWithinTheirLimits) {
  ScaleFields f;
  f.SetLength(0, 25);
  std::string c = "007";  // "7" typed on "00"
  ASSERT_TRUE(f.Validate(ScaleFields::kMinutes, c));
  EXPECT_EQ(c, "07");
  EXPECT_EQ(f.minutes, 7);
  c = "075";  // then "5": 75 is too many, "07" stays
  ASSERT_TRUE(f.Validate(ScaleFields::kMinutes, c));
  EXPECT_EQ(c, "07");
  c = "";
  ASSERT_TRUE(f.Validate(ScaleFields::kHours, c));
  EXPECT_EQ(c, "0");
  c = "A";
  EXPECT_FALSE(f.Validate(ScaleFields::kSeconds, c));
  for (int v = 0; v <= 30; ++v) {
    // A fresh string for each value, since Validate may rewrite it.
    std::string t = std::to_string(v);
    EXPECT_EQ(f.Validate(ScaleFields::kFrames, t), true) << v;
    // 25 and above fall back to their first digit.
    EXPECT_EQ(f.frames, v < 25 ? v : v / 10) << v;
  }
  // 11 is above the limit of 10 hours, so it falls back to its first digit, as the frames do.
  c = "11";
  ASSERT_TRUE(f.Validate(ScaleFields::kHours, c));
  EXPECT_EQ(f.hours, 1);
}

// A parent window that records what its control buttons send, as pairs of message and lparam; the
// lparam carries the button's value. Commands are not recorded but handed back to the button's
// OnClicked, which is how a keyboard click turns into a recorded message. A child of another type,
// or none, fails the cast and is ignored.
class Target : public ui::Window {
 public:
  std::vector<std::pair<int, int>> got;

 protected:
  std::intptr_t on_message(int msg, std::intptr_t, std::intptr_t lparam) override {
    got.emplace_back(msg, static_cast<int>(lparam));
    return 0;
  }
  void on_command(int id) override {
    if (auto* b = dynamic_cast<CIconicControlButton*>(child(id))) b->OnClicked();
  }
};

class IconicControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    ASSERT_TRUE(top_.create(nullptr, {40, 40, 440, 240}, 0, "Controls test", ui::WindowKind::TopLevel));
    top_.show();
  }
  void TearDown() override {
    // Controls made in a test body are locals, so they are gone before their parent is destroyed
    // here.
    if (top_.created()) top_.destroy();
  }
  Target top_;
};

using Msgs = std::vector<std::pair<int, int>>;

TEST_F(IconicControlsTest, ControlButtonReportsPressReleaseAndKeyboardClicks) {
  CIconicControlButton b(&top_);
  b.SetValue(6);
  ASSERT_TRUE(b.create(&top_, {10, 10, 60, 40}, 50, "+"));
  b.show();
  testing::mouse_click(b, ui::MouseButton::Left, testing::centre_of(b));
  // The mouse gives a press and a release but no click, and the space key below gives only a
  // click, so a receiver that handles all three does not count one action twice.
  EXPECT_EQ(top_.got, (Msgs{{kMsgControlPress, 6}, {kMsgControlRelease, 6}}));
  top_.got.clear();
  ASSERT_TRUE(testing::give_focus(b));
  testing::key_click(b, ui::kKeySpace);
  EXPECT_EQ(top_.got, (Msgs{{kMsgControlClick, 6}}));
  // Held, then the focus goes elsewhere: the repeat ends.
  top_.got.clear();
  testing::mouse_press(b, ui::MouseButton::Left, testing::centre_of(b));
  CIconicGdiLabel other;
  ASSERT_TRUE(other.Create(&top_, {100, 10, 200, 40}, 51));
  ASSERT_TRUE(testing::give_focus(other));
  // No mouse release was sent: the release message comes from the loss of focus alone, and just
  // once.
  EXPECT_EQ(top_.got, (Msgs{{kMsgControlPress, 6}, {kMsgControlRelease, 6}}));
}

TEST_F(IconicControlsTest, LabelTypingGoesThroughItsCallback) {
  CIconicGdiLabel l;
  ASSERT_TRUE(l.Create(&top_, {10, 10, 210, 60}, 52));
  l.SetText("AB");
  ASSERT_TRUE(testing::give_focus(l));
  // No callback: keys change nothing.
  testing::key_click(l, 'C');
  EXPECT_EQ(l.GetText(), "AB");

  std::vector<std::string> seen;
  // The callback is given the text as it would become and may refuse it by returning false. It
  // records before it decides, so the refused "ABC7D" appears in the list as well.
  l.SetEditCallback([&](std::string& c) {
    seen.push_back(c);
    return c.size() <= 4;
  });
  testing::key_click(l, 'C');
  testing::key_click(l, '7');
  testing::key_click(l, ui::kKeyNumpad0 + 3, ui::kModKeypad);  // keypad digits: nothing
  testing::key_click(l, ui::kKeyF1);
  EXPECT_EQ(l.GetText(), "ABC7");
  testing::key_click(l, 'D');  // refused: five characters
  EXPECT_EQ(l.GetText(), "ABC7");
  // Delete clears the whole text, not one character.
  testing::key_click(l, ui::kKeyDelete);
  EXPECT_EQ(l.GetText(), "");
  testing::key_click(l, ui::kKeyBack);  // empty: the callback still hears ""
  EXPECT_EQ(seen, (std::vector<std::string>{"ABC", "ABC7", "ABC7D", "", ""}));

  // Long texts are cut.
  l.SetText(std::string(300, 'x'));
  EXPECT_EQ(l.GetText().size(), kLabelMaxText);
}

TEST_F(IconicControlsTest, LabelPaintsItsColoursAboveItsInset) {
  CIconicGdiLabel l;
  ASSERT_TRUE(l.Create(&top_, {10, 10, 110, 60}, 53));
  // The parent gets a colour of its own, so the strip the label leaves unpainted can be told from
  // the label.
  top_.set_background(ui::rgb(10, 20, 30));
  l.SetBackColour(ui::rgb(200, 100, 50));
  l.SetBottomInset(10);
  l.update_now();
  const ui::Image img = top_.grab();
  EXPECT_EQ(img.pixel(12, 12), ui::rgb(200, 100, 50));
  // The label spans rows 10 to 59; less the inset of ten, row 49 is the last one painted.
  EXPECT_EQ(img.pixel(12, 49), ui::rgb(200, 100, 50));
  EXPECT_NE(img.pixel(12, 51), ui::rgb(200, 100, 50));  // the lowest ten pixels are not the label's
  ASSERT_TRUE(testing::give_focus(l));
  ASSERT_TRUE(l.focused());
  l.update_now();
  // The focus colour replaces the label's own back colour at the same pixel.
  EXPECT_EQ(top_.grab().pixel(12, 12), ui::rgb(215, 215, 235));
}

// The scale dialog over the launcher.
class IconicScaleDialogTest : public ::testing::Test {
 protected:
  // The scale dialog is installed before the launcher opens, and devices and jobs are pointed at
  // temporary folders so that nothing on the machine is read or changed. The job status starts at
  // 0 because a running sequence disables SCALE.
  void SetUp() override {
    ui::ensure_application();
    reset_iconic_window_services();
    install_iconic_scale();
    old_folder_ = video::set_device_folder(devices_.path().string());
    std::ofstream(jobs_dir_.file("iconic.xml")) << "<iconic><move_list_capacity>4</move_list_capacity></iconic>";
    runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
    ASSERT_TRUE(top_.create(nullptr, {20, 20, 1020, 740}, 0, "Scale test", ui::WindowKind::TopLevel));
    top_.show();
    iconic_open_window(top_, 1000, 720, false);
    ASSERT_NE(iconic_window(), nullptr);
    iconic_window()->jobs().set_folder(jobs_dir_.path().string() + "/");
  }
  void TearDown() override {
    // The launcher closes before the window it was opened on is destroyed. The device folder is
    // put back while the temporary one still exists, as members are destroyed only after TearDown.
    iconic_close_window();
    if (top_.created()) top_.destroy();
    video::set_device_folder(old_folder_);
    reset_iconic_window_services();
    runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
  }
  // The launcher's SCALE button opens the dialog with the timeline's end;
  // here the length it gets is set afterwards.
  CIconicScaleDlg* open_scale(int length, int rate) {
    ui::Button& b = *iconic_window()->button(kIdScale);
    testing::mouse_click(b, ui::MouseButton::Left, testing::centre_of(b));
    CIconicScaleDlg* d = iconic_scale_dialog();
    // A dialog that did not open is returned as null for the test to assert on.
    if (d != nullptr) d->SetLength(length, rate);
    return d;
  }
  testing::TempDir devices_, jobs_dir_;
  std::string old_folder_;
  ui::Window top_;
};

TEST_F(IconicScaleDialogTest, OpensWithTheLengthAndFollowsTheRun) {
  CIconicScaleDlg* d = open_scale(200, 25);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->shown());
  // 200 frames at 25 a second are 8 seconds, and label 2 shows the seconds.
  EXPECT_EQ(d->value_label(2).GetText(), "08");
  EXPECT_EQ(d->fields().TotalFrames(), 200);
  // The idle refresh keeps what the operator set.
  testing::mouse_click(d->step_button(4), ui::MouseButton::Left, testing::centre_of(d->step_button(4)));
  EXPECT_EQ(d->value_label(2).GetText(), "09");
  // The refresh still passes 200 frames; had it been taken over, the label would be back at "08".
  iconic_window_services().scale_dialog(true, 200, 25);
  EXPECT_EQ(d->value_label(2).GetText(), "09");
  // SCALE is off while a motion sequence runs.
  EXPECT_TRUE(d->scale_button().enabled());
  runcontrol::set_job_i(runcontrol::jobf::kStatus, 1);
  // The button follows the status only when the refresh is called, so the call has to come after
  // the status is set.
  iconic_window_services().scale_dialog(true, 200, 25);
  EXPECT_FALSE(d->scale_button().enabled());
  // CLOSE hides it through the launcher.
  runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
  testing::mouse_click(d->close_button(), ui::MouseButton::Left, testing::centre_of(d->close_button()));
  EXPECT_FALSE(d->shown());
}

TEST_F(IconicScaleDialogTest, AHeldButtonRepeatsUntilLetGo) {
  CIconicScaleDlg* d = open_scale(0, 25);
  ASSERT_NE(d, nullptr);
  CIconicControlButton& up = d->step_button(6);
  ASSERT_TRUE(testing::give_focus(up));
  testing::mouse_press(up, ui::MouseButton::Left, testing::centre_of(up));
  EXPECT_EQ(d->fields().frames, 1);  // one step at once
  ASSERT_TRUE(wait_for([&] { return d->fields().frames >= 3; }));  // then the repeat
  testing::mouse_release(up, ui::MouseButton::Left, testing::centre_of(up));
  // Read after the release, because the repeat may have gone past 3 by then.
  const int at = d->fields().frames;
  // Nothing steps after the release: a further press and release steps once.
  testing::mouse_click(up, ui::MouseButton::Left, testing::centre_of(up));
  EXPECT_EQ(d->fields().frames, at + 1);
}

TEST_F(IconicScaleDialogTest, TitleDialogEditsTheTitle) {
  install_iconic_title();
  ui::OneShot typing;
  std::string label;
  // title_dialog returns only once the dialog is closed, so the operator's actions are queued
  // beforehand and run from the dialog's own event loop.
  typing.start(0, [&] {
    CIconicTitleDlg* t = iconic_title_dialog();
    ASSERT_NE(t, nullptr);
    label = t->label().text();
    // Without clearing first, the old title could remain in the result.
    testing::mouse_click(*t->child(kIdTitleClear), ui::MouseButton::Left, testing::centre_of(*t->child(kIdTitleClear)));
    ASSERT_TRUE(testing::give_focus(t->edit()));
    testing::type_text(t->edit(), "Crane up");
    testing::mouse_click(*t->child(kIdTitleOk), ui::MouseButton::Left, testing::centre_of(*t->child(kIdTitleOk)));
  });
  const std::optional<std::string> got = iconic_services().title_dialog(3, "Old title");
  EXPECT_EQ(label, "Job #3");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, "Crane up");

  typing.start(0, [&] {
    CIconicTitleDlg* t = iconic_title_dialog();
    ASSERT_NE(t, nullptr);
    testing::type_text(t->edit(), "X");
    testing::mouse_click(*t->child(kIdTitleCancel), ui::MouseButton::Left,
                         testing::centre_of(*t->child(kIdTitleCancel)));
  });
  // Cancel gives no value at all, neither the old title nor the typed text.
  EXPECT_FALSE(iconic_services().title_dialog(1, "Keep").has_value());
  // TearDown resets only the window services, so the title dialog has to be uninstalled here.
  reset_iconic_services();
}

// The launcher is closed from inside the title dialog's event loop, while the click that opened
// the dialog is still being handled. Both windows must be gone afterwards, and the calls still on
// the stack must return without touching them.
TEST_F(IconicScaleDialogTest, ClosingTheLauncherWhileItAsksForATitleLosesNothingUnderIt) {
  install_iconic_title();
  std::ofstream(jobs_dir_.file("2.job")) << "x";
  iconic_refresh_for_move();
  CIconicDlg* w = iconic_window();
  const ui::Rect cell = w->move_list().cell_rect(1);
  testing::mouse_click(w->move_list(), ui::MouseButton::Left, {(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2});
  // The idle update is called by hand so the launcher takes in the selection before TITLE is
  // clicked.
  w->OnIdleUpdate();
  ui::OneShot closing;
  // Shows that the close really happened with the dialog open; otherwise the test could pass
  // without reaching the case.
  bool asked = false;
  closing.start(0, [&] {
    asked = iconic_title_dialog() != nullptr;
    iconic_close_window();  // as the program's shutdown does
  });
  ui::Button& title = *w->button(kIdTitle);
  // Once this returns, w and title refer to a closed launcher and must not be used; the checks
  // below ask the accessors instead.
  testing::mouse_click(title, ui::MouseButton::Left, testing::centre_of(title));
  EXPECT_TRUE(asked);
  EXPECT_EQ(iconic_window(), nullptr);
  EXPECT_EQ(iconic_title_dialog(), nullptr);
  // Lets events still queued from the closed windows run before the services are reset.
  ui::process_events();
  reset_iconic_services();
}

}  // namespace
}  // namespace tavix::iconic
