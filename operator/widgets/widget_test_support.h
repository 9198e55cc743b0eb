#pragma once
// Test fixture of the widget tests: a fresh widget state, message boxes,
// beeps and pop-up menus answered without a screen and recorded, and an
// open dialog window to place controls on.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/log.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/widget_links.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/menus.h"

namespace tavix::widgets {

// Keeps every log line written while it is installed.
struct LogLines : LogSink {
  std::vector<std::string> lines;
  void write(LogClass, std::string_view line) override { lines.emplace_back(line); }
  bool has(const std::string& line) const {
    for (const auto& l : lines) {
      if (l == line) return true;
    }
    return false;
  }
};

class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_sink = set_log_sink(&log);
    set_log_verbosity(10);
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
    set_log_sink(previous_sink);
    set_log_verbosity(0);
  }

  LogLines log;
  LogSink* previous_sink = nullptr;

  CDialogWindow dialog;
  std::vector<std::string> boxes;
  std::vector<std::pair<int, int>> beeps;
  std::vector<ui::PopupRequest> menus;
  int menu_answer = 0;
};

}  // namespace tavix::widgets
