#include "operator/widgets/dialog_window.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_layout.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"

namespace tavix::widgets {
namespace {

// What the callbacks and services saw, reset by the fixture.
struct Seen {
  std::vector<std::string> events;
  std::vector<std::pair<int, int>> beeps;
};
Seen& seen() {
  static Seen s;
  return s;
}

void record_apply(CDialogWindow*, int v) { seen().events.push_back("apply " + std::to_string(v)); }
void record_help(CDialogWindow*, int v) { seen().events.push_back("help " + std::to_string(v)); }
void record_exit(CDialogWindow*, int v) { seen().events.push_back("exit " + std::to_string(v)); }
void record_destroy(int v) { seen().events.push_back("destroy " + std::to_string(v)); }

// A page made the way every builder makes one: static controls, one owner
// pointer, sized from the screen and laid out on the row grid.
struct TestPage {
  static inline CDialogWindow* owner = nullptr;
  static inline ui::Label heading;
  static inline std::array<ui::Button, 4> buttons;
  static inline int builds = 0;
};

void show_test_page(int apply_value) {
  if (TestPage::owner != nullptr) {
    TestPage::owner->SetApplyCallback(record_apply, 0)->SetApplyData(apply_value);
    TestPage::owner->raise();
    return;
  }
  ++TestPage::builds;
  const WindowMetrics& m = window_metrics();
  int width = scale_design_width(320, m.screen_width);
  int height = 4 * m.row_height;
  CDialogWindow* dlg = CDialogWindow::OpenCentered(std::make_unique<CDialogWindow>(), "Test Page", width, height,
                                                   &TestPage::owner, 0, nullptr);
  ASSERT_NE(dlg, nullptr);
  dlg->SetApplyCallback(record_apply, 0)->SetApplyData(apply_value);
  dlg->help_topic = "Setting up a test";
  ui::Rect r{0, m.row_height / 2, 0, m.row_height / 2 + m.row_height};
  PlacePercent(r, width, 5, 95);
  create_label(TestPage::heading, *dlg, r, "Heading", ui::kAlignCentre | ui::kSingleLine);
  const std::array<ButtonSpec, 4> specs{kHelpButton, kExitButton, kApplyButton, kSaveButton};
  create_button_row(TestPage::buttons, specs, *dlg, width, scale_design_width(60, m.screen_width),
                    2 * m.row_height);
  dlg->show();
  dlg->FinishBuild();
}

class DialogWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    reset_widget_state();
    seen() = Seen{};
    TestPage::builds = 0;
    dialog_services() = DialogServices{};
    dialog_services().inform = [](const std::string& t) { seen().events.push_back("inform " + t); };
    dialog_services().open_manual_topic = [](const std::string& t) { seen().events.push_back("manual " + t); };
    ui::set_beep_hook([](int hz, int ms) { seen().beeps.emplace_back(hz, ms); });
  }
  void TearDown() override {
    if (TestPage::owner != nullptr) TestPage::owner->destroy();
    ui::process_events();
    ui::set_beep_hook({});
  }
  static void use_screen(int w, int h) {
    WindowMetrics& m = window_metrics();
    m.screen_width = w;
    m.screen_height = h;
    m.row_height = row_height_for(h);
  }
};

TEST_F(DialogWindowTest, BuilderLaysOutOnTheGridForTwoScreenSizes) {
  struct Case {
    int sw, sh;
    int width, row, button_width;
  };
  for (Case c : {Case{640, 480, 320, 14, 60}, Case{1280, 1024, 640, 24, 120}}) {
    SCOPED_TRACE(c.sw);
    use_screen(c.sw, c.sh);
    show_test_page(1);
    CDialogWindow* dlg = TestPage::owner;
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->client_size(), (ui::Size{c.width, 4 * c.row}));
    EXPECT_EQ(dlg->rect().left, (c.sw - c.width) / 2);
    EXPECT_EQ(dlg->rect().top, (c.sh - 4 * c.row) / 2);
    // Label: the first control id, 5..95 per cent, half a row down.
    ASSERT_EQ(dlg->descendant(1), &TestPage::heading);
    EXPECT_EQ(TestPage::heading.rect(), (ui::Rect{c.width * 5 / 100, c.row / 2, c.width * 95 / 100, c.row / 2 + c.row}));
    // Buttons in four equal cells on the third row, found by their commands.
    int margin = (c.width - 4 * c.button_width) / 8;
    const int commands[] = {kCmdHelp, kCmdExit, kCmdApply, kCmdSave};
    const char* labels[] = {"Help", "Exit", "Apply", "Save"};
    for (int i = 0; i < 4; ++i) {
      ui::Window* b = dlg->child(commands[i]);
      ASSERT_NE(b, nullptr) << i;
      EXPECT_EQ(b->text(), labels[i]);
      int left = margin + (c.button_width + 2 * margin) * i;
      EXPECT_EQ(b->rect(), (ui::Rect{left, 2 * c.row, left + c.button_width, 3 * c.row})) << labels[i];
    }
    EXPECT_EQ(dlg->child(kCmdExit)->tool_tip(), "Cancel the Dialog");
    dlg->destroy();
    EXPECT_EQ(TestPage::owner, nullptr);
    ui::process_events();
    EXPECT_FALSE(TestPage::heading.created());  // the next build makes the controls again
  }
  EXPECT_EQ(TestPage::builds, 2);
}

TEST_F(DialogWindowTest, BuilderCalledWhileOpenOnlyRetargets) {
  use_screen(800, 600);
  show_test_page(1);
  CDialogWindow* first = TestPage::owner;
  show_test_page(7);
  EXPECT_EQ(TestPage::owner, first);
  EXPECT_EQ(TestPage::builds, 1);
  first->child(kCmdApply)->parent()->send_command(kCmdApply);
  EXPECT_EQ(seen().events, (std::vector<std::string>{"apply 7"}));
}

TEST_F(DialogWindowTest, StandardCommandsAndTheirDefaults) {
  use_screen(800, 600);
  show_test_page(3);
  CDialogWindow* dlg = TestPage::owner;
  dlg->send_command(kCmdHelp);  // no callback: the information window
  dlg->SetHelpCallback(record_help, 9);
  dlg->send_command(kCmdHelp);
  dlg->send_command(kCmdManual);
  dlg->send_command(kCmdNext);  // no callback: nothing
  EXPECT_EQ(seen().events, (std::vector<std::string>{"inform Sorry, no help function currently exists", "help 9",
                                                     "manual Setting up a test"}));
  // Exit without a callback destroys the window, without the beeps.
  dlg->send_command(kCmdExit);
  EXPECT_EQ(TestPage::owner, nullptr);
  EXPECT_TRUE(seen().beeps.empty());
}

TEST_F(DialogWindowTest, ClosingByTheFrameBeepsAndLeavesTheDecisionToExit) {
  use_screen(800, 600);
  show_test_page(0);
  CDialogWindow* dlg = TestPage::owner;
  dlg->SetExitCallback(record_exit)->SetDestroyCallback(record_destroy, 5);

  dlg->close();  // an Exit callback decides: the window stays
  EXPECT_EQ(TestPage::owner, dlg);
  EXPECT_FALSE(dlg->closed());
  EXPECT_EQ(seen().beeps, (std::vector<std::pair<int, int>>{{1440, 50}, {720, 50}}));

  dlg->SetExitCallback(nullptr);
  dlg->close();  // without one the frame's close destroys it
  EXPECT_EQ(TestPage::owner, nullptr);
  EXPECT_EQ(seen().events, (std::vector<std::string>{"exit 0", "destroy 5"}));
  EXPECT_EQ(seen().beeps.size(), 4u);
}

// Records the refresh message that paint sends to bound controls.
struct Bound : ui::Label {
  int refreshed = 0;
  std::intptr_t on_message(int msg, std::intptr_t, std::intptr_t) override {
    if (msg == kMsgRefresh) ++refreshed;
    return 0;
  }
};

TEST_F(DialogWindowTest, PaintRefreshesBoundControlsUpToTheFirstGap) {
  use_screen(800, 600);
  CDialogWindow* owner = nullptr;
  CDialogWindow* dlg =
      CDialogWindow::OpenCentered(std::make_unique<CDialogWindow>(), "Gap", 200, 100, &owner, 0, nullptr);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->NextControlId(), 1);
  std::array<Bound, 3> bound;
  bound[0].create(dlg, ui::Rect{0, 0, 10, 10}, 1);
  bound[1].create(dlg, ui::Rect{0, 10, 10, 20}, 2);
  bound[2].create(dlg, ui::Rect{0, 20, 10, 30}, 4);  // id 3 is missing
  EXPECT_EQ(refresh_children(*dlg), 3);
  EXPECT_EQ(bound[0].refreshed, 1);
  EXPECT_EQ(bound[1].refreshed, 1);
  EXPECT_EQ(bound[2].refreshed, 0);
  dlg->show();
  dlg->FinishBuild();
  dlg->grab();  // every paint refreshes again
  EXPECT_GE(bound[0].refreshed, 2);
  EXPECT_EQ(bound[2].refreshed, 0);
  dlg->destroy();
  EXPECT_EQ(owner, nullptr);
}

// A control that repaints itself on every refresh, as the sliders do.
struct Repainting : ui::Window {
  int refreshed = 0;
  int painted = 0;
  void on_paint(ui::Painter&) override { ++painted; }
  std::intptr_t on_message(int msg, std::intptr_t, std::intptr_t) override {
    if (msg == kMsgRefresh) {
      ++refreshed;
      invalidate();
    }
    return 0;
  }
};

TEST_F(DialogWindowTest, AControlRepaintingItselfDoesNotRefreshTheDialogAgain) {
  // The dialog's repaint refreshes the control, which repaints: that repaint
  // must not count as the dialog's own, or the two repaint each other for
  // ever (an idle program kept a processor busy).
  use_screen(800, 600);
  CDialogWindow* owner = nullptr;
  CDialogWindow* dlg =
      CDialogWindow::OpenCentered(std::make_unique<CDialogWindow>(), "Loop", 200, 100, &owner, 0, nullptr);
  ASSERT_NE(dlg, nullptr);
  Repainting control;
  ASSERT_TRUE(control.create(dlg, ui::Rect{10, 10, 110, 40}, 1, {}, ui::WindowKind::Child));
  control.show();
  dlg->show();
  dlg->FinishBuild();
  ASSERT_TRUE(ui::run_until([&] { return control.painted > 0; }, 5000));
  ui::process_events();
  const int refreshed = control.refreshed;
  const int painted = control.painted;
  control.invalidate();
  ASSERT_TRUE(ui::run_until([&] { return control.painted > painted; }, 5000));
  for (int i = 0; i < 5; ++i) ui::process_events();
  EXPECT_EQ(control.refreshed, refreshed);
  // The dialog's own repaint still refreshes it.
  dlg->invalidate();
  EXPECT_TRUE(ui::run_until([&] { return control.refreshed > refreshed; }, 5000));
  dlg->destroy();
}

TEST_F(DialogWindowTest, ToolTipsOffAddsNoTipAndTavixColourMakesGreenDialogs) {
  widget_state().tool_tips = 0;
  widget_state().tavix_colour = true;
  use_screen(800, 600);
  show_test_page(0);
  CDialogWindow* dlg = TestPage::owner;
  EXPECT_EQ(dlg->child(kCmdExit)->tool_tip(), "");
  EXPECT_EQ(dlg->back_colour(), kTavixGreen);
  EXPECT_EQ(widget_state().current_back_colour, kTavixGreen);
  ui::Image shot = dlg->grab();
  EXPECT_EQ(shot.pixel(1, 1), kTavixGreen);
}

}  // namespace
}  // namespace tavix::widgets
