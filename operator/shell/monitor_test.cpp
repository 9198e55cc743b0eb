#include "operator/shell/monitor.h"

#include <gtest/gtest.h>

#include <string>

#include "common/log.h"
#include "operator/storage/config_keys.h"
#include "platform/ui/app.h"
#include "testing/ui/input_glue.h"

namespace tavix::shell {
namespace {

struct MonitorFixture : ::testing::Test {
  void SetUp() override {
    ui::ensure_application();
    storage::main_settings().Debug = 5;
    ASSERT_TRUE(monitor_create());
    m = monitor_state().window;
    ASSERT_NE(m, nullptr);
  }
  void TearDown() override {
    monitor_close();
    ui::process_events();
    EXPECT_EQ(monitor_state().window, nullptr);
  }
  void click(int id) { testing::mouse_click(*m->descendant(id), ui::MouseButton::Left, ui::Point{3, 3}); }
  CMonitorDlg* m = nullptr;
};

TEST_F(MonitorFixture, KeepsTheLatest500LinesInStoreAndList) {
  for (int i = 1; i <= 501; ++i) monitor_add_line(1, "line " + std::to_string(i));
  ASSERT_EQ(m->lines.size(), 500u);
  EXPECT_EQ(m->lines.front(), "line 2");
  EXPECT_EQ(m->lines.back(), "line 501");
  EXPECT_EQ(m->list().count(), 500);
  EXPECT_EQ(m->list().item(0), "line 2");
  EXPECT_EQ(m->list().selected(), 499);
}

TEST_F(MonitorFixture, LinesAddedWhilePausedAppearOnUnpause) {
  monitor_add_line(1, "before");
  click(kMonPause);
  EXPECT_TRUE(m->paused);
  for (int i = 0; i < 10; ++i) monitor_add_line(0, "paused " + std::to_string(i));
  EXPECT_EQ(m->list().count(), 1);
  click(kMonPause);
  EXPECT_FALSE(m->paused);
  EXPECT_EQ(m->list().count(), 11);
  EXPECT_EQ(m->list().item(10), "paused 9");
}

TEST_F(MonitorFixture, FiltersHideAndShowKindsAtOnceAndClearEmptiesBoth) {
  monitor_add_line(1, "info a");
  monitor_add_line(0, "error b");
  click(kMonInfo);  // off
  EXPECT_EQ(m->list().count(), 1);
  monitor_add_line(1, "info c");
  EXPECT_EQ(m->list().count(), 1);
  click(kMonInfo);  // on again: every kept line
  EXPECT_EQ(m->list().count(), 3);
  click(kMonPause);
  click(kMonClear);
  EXPECT_TRUE(m->lines.empty());
  EXPECT_EQ(m->list().count(), 0);
}

TEST_F(MonitorFixture, LevelButtonsStayWithin0And25AndSetTheLogLevel) {
  storage::main_settings().Debug = 24;
  for (int i = 0; i < 3; ++i) click(kMonUp);
  EXPECT_EQ(storage::main_settings().Debug, 25);
  EXPECT_EQ(log_verbosity(), 25);
  EXPECT_EQ(m->level_field().text(), "25");
  storage::main_settings().Debug = 1;
  for (int i = 0; i < 3; ++i) click(kMonDown);
  EXPECT_EQ(storage::main_settings().Debug, 0);
  // A typed level out of range is refused and the old one kept.
  m->level_field().set_text("40");
  click(kMonInfo);
  EXPECT_EQ(storage::main_settings().Debug, 0);
  EXPECT_EQ(m->level_field().text(), "0");
}

TEST_F(MonitorFixture, ToggleShowsAndHidesAndEnterOnlyHides) {
  ASSERT_TRUE(monitor_toggle());
  EXPECT_TRUE(monitor_state().visible);
  EXPECT_TRUE(m->shown());
  ASSERT_TRUE(testing::give_focus(m->list()));
  testing::key_click(m->list(), ui::kKeyReturn);
  ui::process_events();
  // Still there for the next "Output Monitor", and still collecting.
  ASSERT_EQ(monitor_state().window, m);
  EXPECT_FALSE(m->shown());
  EXPECT_FALSE(monitor_state().visible);
  monitor_add_line(1, "after");
  EXPECT_EQ(m->list().item(m->list().count() - 1), "after");
  ASSERT_TRUE(monitor_toggle());
  EXPECT_TRUE(m->shown());
  testing::key_click(m->list(), ui::kKeyEscape);
  EXPECT_FALSE(m->shown());
}

}  // namespace
}  // namespace tavix::shell
