#pragma once
// Test fixture of the widget tests: a fresh widget state, message boxes,
// beeps and pop-up menus answered without a screen and recorded, and an
// open dialog window to place controls on.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "operator/widgets/dialog_window.h"
#include "operator/widgets/widget_links.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/menus.h"

namespace tavix::widgets {

class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    reset_widget_state();
    reset_widget_links();
    window_metrics().row_height = 20;
    ui::set_message_box_hook([this](const ui::BoxRequest& r) {
      boxes.push_back(r.caption + ": " + r.text);
      return ui::BoxAnswer::Ok;
    });
    ui::set_beep_hook([this](int hz, int ms) { beeps.push_back({hz, ms}); });
    ui::set_popup_menu_hook([this](const ui::PopupRequest& r) {
      menus.push_back(r);
      return menu_answer;
    });
    ASSERT_EQ(dialog.Create("Test", 10, 10, 400, 300, nullptr, 0, nullptr), 1);
    dialog.show();
  }
  void TearDown() override {
    dialog.destroy();
    ui::process_events();
    ui::set_message_box_hook({});
    ui::set_beep_hook({});
    ui::set_popup_menu_hook({});
  }

  CDialogWindow dialog;
  std::vector<std::string> boxes;
  std::vector<std::pair<int, int>> beeps;
  std::vector<ui::PopupRequest> menus;
  int menu_answer = 0;
};

}  // namespace tavix::widgets
