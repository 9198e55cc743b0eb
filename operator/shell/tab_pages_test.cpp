#include <gtest/gtest.h>

#include <array>

#include "operator/shell/child_windows.h"
#include "operator/widgets/tab_ctrl.h"
#include "platform/ui/app.h"
#include "testing/ui/input_glue.h"

namespace tavix::shell {
namespace {

// A setup window with a tab strip and three pages, as a page builder makes it.
struct TabbedWindow {
  TabbedWindow() {
    ui::ensure_application();
    frame.create(nullptr, ui::Rect{20, 20, 620, 420}, 0, "Axis setup", ui::WindowKind::TopLevel);
    tabs.create(&frame, ui::Rect{5, 5, 595, 395}, 300);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      pages[i].NextControlId();  // a page made before starts its ids again
      EXPECT_TRUE(tabs.AddPage(titles[i], ui::Rect{5, 5, 595, 395}, &pages[i], 301 + static_cast<int>(i), false));
    }
    tabs.show();
    frame.show();
    ui::process_events();
  }
  ~TabbedWindow() { frame.destroy(); }
  std::array<bool, 3> shown() const { return {pages[0].shown(), pages[1].shown(), pages[2].shown()}; }

  ui::Window frame;
  widgets::CTavixTabCtrl tabs;
  std::array<CTavixWnd, 3> pages;
  std::array<const char*, 3> titles{"Motor", "Limits", "Encoder"};
};

TEST(TabControl, PagesSitBelowTheTabsAndOnlyThePickedOneShows) {
  TabbedWindow w;
  ASSERT_EQ(w.tabs.page_count(), 3);
  EXPECT_EQ(w.shown(), (std::array<bool, 3>{true, false, false}));
  const int row = w.tabs.tab_rect(0).bottom;
  ASSERT_GT(row, 0);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(w.pages[i].rect().top, 5 + row + 2) << i;
    EXPECT_EQ(w.pages[i].title(), w.titles[i]);
    EXPECT_EQ(w.pages[i].control_id_counter(), 0);
    EXPECT_EQ(w.pages[i].parent(), &w.frame);
  }

  // A real click on the third tab.
  const ui::Rect third = w.tabs.tab_rect(2);
  tavix::testing::mouse_click(w.tabs, ui::MouseButton::Left, ui::Point{(third.left + third.right) / 2, (third.top + third.bottom) / 2});
  ui::process_events();
  EXPECT_EQ(w.tabs.current(), 2);
  EXPECT_EQ(w.shown(), (std::array<bool, 3>{false, false, true}));

  // A selection past the pages changes nothing.
  w.tabs.on_tab_changed(3);
  EXPECT_EQ(w.shown(), (std::array<bool, 3>{false, false, true}));

  // A re-layout only moves the pages, to the rectangle given lowered below
  // the tab row as at their creation (never over the tabs).
  w.tabs.AddPage("Motor", ui::Rect{10, 40, 500, 300}, &w.pages[0], 301, true);
  EXPECT_EQ(w.pages[0].rect(), (ui::Rect{10, 40 + row + 2, 500, 300}));
  EXPECT_EQ(w.tabs.page_count(), 3);
}

}  // namespace
}  // namespace tavix::shell
