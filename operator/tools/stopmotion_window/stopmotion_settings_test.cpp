#include "operator/tools/stopmotion_window/stopmotion_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "operator/tools/stopmotion/vod_link.h"
#include "operator/tools/stopmotion/zezira_link.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "testing/ui/input_glue.h"

namespace tavix::tools {
namespace {

class StopMotionSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    widgets::reset_widget_state();
    widgets::window_metrics().screen_width = 1280;
    widgets::window_metrics().screen_height = 1024;
    widgets::window_metrics().row_height = 20;
    reset_zezira_link();
    reset_vod_link();
  }
  void TearDown() override {
    close_stopmotion_settings();
    ui::process_events();
    reset_zezira_link();
    reset_vod_link();
    widgets::reset_widget_state();
  }
  void click(const char* name) {
    ui::Window* w = stopmotion_settings_control(name);
    ASSERT_NE(w, nullptr) << name;
    testing::mouse_click(*w, ui::MouseButton::Left, testing::centre_of(*w));
    ui::process_events();
  }
};

// The port list names None and Com1 to Com20; Apply with None leaves the
// port closed and the window goes; a second show only brings it forward.
TEST_F(StopMotionSettings, ZeziraTakesAPortChoiceAndClosesOnApply) {
  show_zezira_settings();
  ui::Window* w = zezira_settings_window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->text(), "Zezira Interface Settings");
  EXPECT_EQ(w->client_size().width, 640);
  auto* ports = dynamic_cast<ui::ComboBox*>(stopmotion_settings_control("ports"));
  ASSERT_NE(ports, nullptr);
  ASSERT_EQ(ports->count(), kZeziraPortChoices);
  EXPECT_EQ(ports->item(0), " None ");
  EXPECT_EQ(ports->item(20), " Com20");
  EXPECT_EQ(ports->current(), 0);
  show_zezira_settings();
  EXPECT_EQ(zezira_settings_window(), w);
  click("Apply");
  EXPECT_EQ(zezira_settings_window(), nullptr);
  EXPECT_FALSE(zezira_link().port.is_open());
  EXPECT_EQ(zezira_link().port_number, 0);
}

// The folder typed is the one Apply keeps; a Browse whose folder browser
// is cancelled (none shows without a screen) leaves the field as it is;
// Exit keeps the folder as it was.
TEST_F(StopMotionSettings, StopMotionProKeepsTheFolderApplied) {
  vod_link().folder = "/tmp/first";
  show_vod_settings();
  ui::Window* folder = stopmotion_settings_control("folder");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->text(), "/tmp/first");
  folder->set_text("/tmp/second");
  click("Browse");
  EXPECT_EQ(folder->text(), "/tmp/second");
  folder->set_text("/tmp/third");
  click("Exit");
  EXPECT_EQ(vod_settings_window(), nullptr);
  EXPECT_EQ(vod_link().folder, "/tmp/first");
  show_vod_settings();
  stopmotion_settings_control("folder")->set_text("/tmp/fourth");
  click("Apply");
  EXPECT_EQ(vod_settings_window(), nullptr);
  EXPECT_EQ(vod_link().folder, "/tmp/fourth");
}

}  // namespace
}  // namespace tavix::tools
