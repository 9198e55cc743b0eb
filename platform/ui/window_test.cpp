#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/text_fit.h"
#include "platform/ui/window_host.h"
#include "testing/temp_dir.h"

namespace tavix::ui {
namespace {

// A window that records what reaches its handlers.
class Recorder : public Window {
 public:
  std::vector<int> timer_ticks;
  std::vector<std::string> log;
  std::vector<KeyEvent> keys;
  std::vector<MouseEvent> mice;
  int destroyed = 0;
  bool allow_close = true;
  int kill_after_first = -1;  // a one-shot timer id

 protected:
  void on_timer(int id) override {
    timer_ticks.push_back(id);
    if (id == kill_after_first) kill_timer(id);
  }
  std::intptr_t on_message(int msg, std::intptr_t a, std::intptr_t b) override {
    log.push_back("msg " + std::to_string(msg) + " " + std::to_string(a) + " " + std::to_string(b));
    return msg + a + b;
  }
  void on_command(int id) override { log.push_back("cmd " + std::to_string(id)); }
  void on_key(const KeyEvent& e) override { keys.push_back(e); }
  void on_mouse(const MouseEvent& e) override { mice.push_back(e); }
  bool on_close() override {
    log.push_back("close");
    return allow_close;
  }
  void on_destroy() override { ++destroyed; }
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_application(); }
};

TEST_F(WindowTest, ChildrenAreFoundByIdAndCarryTextEnableAndShow) {
  Recorder top;
  ASSERT_TRUE(top.create(nullptr, Rect{10, 10, 310, 210}, 0, "Top", WindowKind::TopLevel));
  EXPECT_FALSE(top.shown());  // created hidden
  EXPECT_EQ(top.text(), "Top");

  Window panel;
  ASSERT_TRUE(panel.create(&top, Rect{0, 0, 200, 100}, 7));
  Label label;
  ASSERT_TRUE(label.create(&panel, Rect{5, 5, 105, 25}, 3, "Hello"));
  Button button;
  ASSERT_TRUE(button.create(&top, Rect{0, 150, 80, 175}, 10502, "Exit"));

  EXPECT_EQ(top.child(7), &panel);
  EXPECT_EQ(top.child(3), nullptr);  // a grandchild is no direct child
  EXPECT_EQ(top.descendant(3), &label);
  EXPECT_EQ(top.descendant(10502), &button);
  EXPECT_EQ(label.text(), "Hello");
  EXPECT_EQ(label.parent(), &panel);

  button.enable(false);
  EXPECT_FALSE(button.enabled());
  label.set_text("World");
  EXPECT_EQ(label.text(), "World");

  // A second create on a live window only moves it.
  ASSERT_TRUE(panel.create(&top, Rect{20, 30, 120, 80}, 99));
  EXPECT_EQ(panel.id(), 7);
  EXPECT_EQ(panel.rect(), (Rect{20, 30, 120, 80}));
}

TEST_F(WindowTest, ScrollViewHoldsItsChildrenOnItsContentArea) {
  Recorder top;
  ASSERT_TRUE(top.create(nullptr, Rect{0, 0, 200, 100}, 0, "T", WindowKind::TopLevel));
  ScrollView view;
  ASSERT_TRUE(view.create(&top, Rect{10, 10, 110, 60}, 5));
  view.set_total_size(Size{300, 400});
  EXPECT_EQ(view.total_size(), (Size{300, 400}));
  Label far;
  ASSERT_TRUE(far.create(&view, Rect{0, 350, 100, 370}, 1, "far down"));
  EXPECT_EQ(view.child(1), &far);
  EXPECT_EQ(far.parent(), &view);
  EXPECT_EQ(top.descendant(1), &far);
  EXPECT_EQ(view.rect(), (Rect{10, 10, 110, 60}));
}

// A top-level window larger than its screen opens at the largest size that
// fits, on the screen, its client area scrolling: its controls keep their
// places, the ones made before the window was sized too, and its client size
// stays the one it asked for. One that fits keeps its place and size.
TEST_F(WindowTest, AWindowLargerThanItsScreenScrollsItsClientArea) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  Recorder tall;
  Button early;
  ASSERT_TRUE(tall.create(nullptr, Rect{40, 40, 340, 240}, 0, "Tall", WindowKind::TopLevel));
  ASSERT_TRUE(early.create(&tall, Rect{10, 10, 90, 30}, 10500, "Save"));
  const Rect wanted{100, -50, 400, screen.height() + 200};
  tall.move(wanted);
  Button last;
  ASSERT_TRUE(last.create(&tall, Rect{10, wanted.height() - 30, 90, wanted.height() - 5}, 10502, "Exit"));
  EXPECT_EQ(tall.client_size(), (Size{wanted.width(), wanted.height()}));
  EXPECT_EQ(early.rect(), (Rect{10, 10, 90, 30}));
  EXPECT_EQ(last.parent(), &tall);
  EXPECT_EQ(tall.descendant(10502), &last);
  const QWidget* w = tall.impl()->widget;
  EXPECT_TRUE(screen.contains(w->geometry())) << w->geometry().y() << " " << w->geometry().height();
  EXPECT_LT(w->height(), wanted.height());
  // Its last button is reached by scrolling: inside the window, for the fit
  // check, and the window is on the screen.
  tall.show();
  early.show();
  last.show();
  const std::vector<std::string> faults = layout_faults(tall);
  EXPECT_TRUE(faults.empty()) << faults.front();
  tall.destroy();

  Recorder small;
  ASSERT_TRUE(small.create(nullptr, Rect{30, 20, 230, 120}, 0, "Small", WindowKind::TopLevel));
  EXPECT_EQ(small.rect(), (Rect{30, 20, 230, 120}));
  EXPECT_EQ(small.client_size(), (Size{200, 100}));
}

TEST_F(WindowTest, ButtonSendsItsIdToItsParent) {
  Recorder top;
  ASSERT_TRUE(top.create(nullptr, Rect{0, 0, 200, 100}, 0, "T", WindowKind::TopLevel));
  Button ok;
  ASSERT_TRUE(ok.create(&top, Rect{0, 0, 60, 20}, 10501, "OK"));
  top.show();
  qobject_cast<QPushButton*>(ok.impl()->widget.data())->click();
  ASSERT_EQ(top.log.size(), 1u);
  EXPECT_EQ(top.log[0], "cmd 10501");
}

TEST_F(WindowTest, ReArmedTimerRunsAtItsNewPeriod) {
  Recorder w;
  ASSERT_TRUE(w.create(nullptr, Rect{0, 0, 50, 50}, 0, "T", WindowKind::TopLevel));
  w.set_timer(4, 600000);  // ten minutes: never within this test
  w.set_timer(4, 5);       // re-armed: restarts at the new period
  EXPECT_EQ(w.timer_period(4), 5);
  ASSERT_TRUE(run_until([&] { return w.timer_ticks.size() >= 3; }, 10000));
  for (int id : w.timer_ticks) EXPECT_EQ(id, 4);

  w.kill_timer(4);
  EXPECT_FALSE(w.timer_active(4));
  EXPECT_EQ(w.timer_period(4), -1);
}

TEST_F(WindowTest, OneShotTimerKilledInItsHandlerFiresOnce) {
  Recorder w;
  ASSERT_TRUE(w.create(nullptr, Rect{0, 0, 50, 50}, 0, "T", WindowKind::TopLevel));
  w.kill_after_first = 5;
  w.set_timer(5, 1);
  w.set_timer(6, 2);
  // Wait for several ticks of the periodic one: the one-shot stays at one.
  ASSERT_TRUE(run_until([&] { return std::count(w.timer_ticks.begin(), w.timer_ticks.end(), 6) >= 5; }, 10000));
  EXPECT_EQ(std::count(w.timer_ticks.begin(), w.timer_ticks.end(), 5), 1);
}

TEST_F(WindowTest, PostedMessagesArriveLaterSentOnesNow) {
  Recorder w;
  ASSERT_TRUE(w.create(nullptr, Rect{0, 0, 50, 50}, 0, "T", WindowKind::TopLevel));
  w.post_message(0x401, 1, 2);
  EXPECT_TRUE(w.log.empty());
  EXPECT_EQ(w.send_message(0x402, 3, 4), 0x402 + 7);
  ASSERT_EQ(w.log.size(), 1u);
  ASSERT_TRUE(run_until([&] { return w.log.size() == 2; }, 5000));
  EXPECT_EQ(w.log[1], "msg 1025 1 2");
}

TEST_F(WindowTest, KeysCarryKeypadAndModifierBits) {
  Recorder w;
  ASSERT_TRUE(w.create(nullptr, Rect{0, 0, 50, 50}, 0, "T", WindowKind::TopLevel));
  QWidget* q = w.impl()->widget;
  struct Case {
    int qt_key;
    Qt::KeyboardModifiers mods;
    int key;
    unsigned bits;
  };
  const Case cases[] = {
      {Qt::Key_5, Qt::KeypadModifier, kKeyNumpad0 + 5, kModKeypad},
      {Qt::Key_5, Qt::NoModifier, '5', 0},
      {Qt::Key_Plus, Qt::KeypadModifier, kKeyAdd, kModKeypad},
      {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, 'A', kModControl | kModShift},
      {Qt::Key_Left, Qt::AltModifier, kKeyLeft, kModAlt},
      {Qt::Key_F3, Qt::NoModifier, kKeyF1 + 2, 0},
  };
  for (const Case& c : cases) {
    QKeyEvent e(QEvent::KeyPress, c.qt_key, c.mods);
    QApplication::sendEvent(q, &e);
  }
  ASSERT_EQ(w.keys.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(w.keys[i].key, cases[i].key) << i;
    EXPECT_EQ(w.keys[i].modifiers, cases[i].bits) << i;
  }

  QMouseEvent m(QEvent::MouseButtonPress, QPointF(7, 9), QPointF(7, 9), Qt::MiddleButton, Qt::MiddleButton,
                Qt::ShiftModifier);
  QApplication::sendEvent(q, &m);
  ASSERT_EQ(w.mice.size(), 1u);
  EXPECT_EQ(w.mice[0].button, MouseButton::Middle);
  EXPECT_EQ(w.mice[0].pos, (Point{7, 9}));
  EXPECT_EQ(w.mice[0].modifiers, kModShift);
}

// A held key's repeat may reach the program as a release and a press with
// one time stamp, unpaired: the press is a repeat all the same (with Ctrl
// down a fresh press of a letter would be a command). A press at a later
// time is a fresh one.
TEST_F(WindowTest, APressAtTheTimeOfItsKeysReleaseIsARepeat) {
  const auto event = [](QEvent::Type type, Qt::KeyboardModifiers mods, quint32 scan, ulong time) {
    QKeyEvent e(type, Qt::Key_Z, mods, scan, 0, 0, QStringLiteral("z"));
    e.setTimestamp(time);
    return key_event_from_qt(e);
  };
  EXPECT_FALSE(event(QEvent::KeyPress, Qt::NoModifier, 52, 1000).auto_repeat);
  EXPECT_FALSE(event(QEvent::KeyRelease, Qt::NoModifier, 52, 1500).auto_repeat);
  EXPECT_TRUE(event(QEvent::KeyPress, Qt::ControlModifier, 52, 1500).auto_repeat);
  EXPECT_FALSE(event(QEvent::KeyPress, Qt::ControlModifier, 53, 1500).auto_repeat) << "another key";
  EXPECT_FALSE(event(QEvent::KeyRelease, Qt::ControlModifier, 52, 1600).auto_repeat);
  EXPECT_FALSE(event(QEvent::KeyPress, Qt::ControlModifier, 52, 2400).auto_repeat) << "pressed again later";
}

TEST_F(WindowTest, CloseAsksTheWindowAndDestroyReachesChildren) {
  Recorder top;
  ASSERT_TRUE(top.create(nullptr, Rect{0, 0, 100, 100}, 0, "T", WindowKind::TopLevel));
  Recorder child;
  ASSERT_TRUE(child.create(&top, Rect{0, 0, 10, 10}, 1));
  child.set_timer(1, 1000);
  top.show();

  top.allow_close = false;
  top.impl()->widget->close();
  EXPECT_TRUE(top.created());  // refused
  top.allow_close = true;
  top.impl()->widget->close();
  EXPECT_FALSE(top.created());
  EXPECT_EQ(top.destroyed, 1);
  EXPECT_EQ(child.destroyed, 1);
  EXPECT_FALSE(child.created());
  EXPECT_FALSE(child.timer_active(1));
  process_events();  // the widgets go now; the Window objects stay usable
  EXPECT_EQ(top.child(1), nullptr);
  // A destroyed window can be created again.
  EXPECT_TRUE(top.create(nullptr, Rect{0, 0, 100, 100}, 0, "Again", WindowKind::TopLevel));
}

TEST_F(WindowTest, SelfOwnedWindowIsDeletedAfterDestroy) {
  static int alive = 0;
  struct Counted : Window {
    Counted() { ++alive; }
    ~Counted() override { --alive; }
  };
  auto w = std::make_unique<Counted>();
  ASSERT_TRUE(w->create(nullptr, Rect{0, 0, 10, 10}, 0, "S", WindowKind::TopLevel));
  Window* raw = Window::adopt_self(std::move(w));
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(alive, 1);
  raw->destroy();
  EXPECT_EQ(alive, 1);  // still on the stack of whoever destroyed it
  ASSERT_TRUE(run_until([] { return alive == 0; }, 5000));
}

// A window that owns itself and is still up when the program ends (a
// splash closed by nobody) goes with the application object, child windows
// and all: nothing is left for the leak check at exit. Runs in a child
// process of its own, where no application object was made yet.
int g_self_owned_alive = 0;
struct SelfOwned : Window {
  SelfOwned() { ++g_self_owned_alive; }
  ~SelfOwned() override { --g_self_owned_alive; }
  Label text;
};

[[noreturn]] void end_with_self_owned_windows_up() {
  {
    static int argc = 1;
    static char name[] = "window_end";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Application app(argc, argv);
    for (int i = 0; i < 2; ++i) {
      auto w = std::make_unique<SelfOwned>();
      if (!w->create(nullptr, Rect{0, 0, 50, 50}, 0, "S", WindowKind::TopMost)) std::_Exit(2);
      w->text.create(w.get(), Rect{0, 0, 40, 20}, 1, "still up");
      w->show();
      if (Window::adopt_self(std::move(w)) == nullptr) std::_Exit(3);
    }
    if (g_self_owned_alive != 2) std::_Exit(4);
  }
  std::_Exit(g_self_owned_alive == 0 ? 0 : 1);
}

TEST(WindowEnd, SelfOwnedWindowsStillUpGoWithTheApplication) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(end_with_self_owned_windows_up(), ::testing::ExitedWithCode(0), "");
}

TEST_F(WindowTest, GrabShowsPaintedPixels) {
  struct Painted : Window {
    void on_paint(Painter& p) override {
      p.fill_rect(Rect{0, 0, 20, 20}, rgb(255, 0, 0));
      p.set_pen(Pen{rgb(0, 0, 255), 1});
      p.line(Point{0, 30}, Point{39, 30});
    }
  };
  Painted w;
  ASSERT_TRUE(w.create(nullptr, Rect{0, 0, 40, 40}, 0, "P", WindowKind::TopLevel));
  w.set_background(rgb(0, 255, 0));
  w.show();
  testing::TempDir tmp;
  std::string png = tmp.file("w.png").string();
  ASSERT_TRUE(w.grab_png(png));
  Image img = Image::load(png);
  ASSERT_EQ(img.width(), 40);
  EXPECT_EQ(img.pixel(5, 5), rgb(255, 0, 0));
  EXPECT_EQ(img.pixel(30, 10), rgb(0, 255, 0));
  EXPECT_EQ(img.pixel(20, 30), rgb(0, 0, 255));
}

}  // namespace
}  // namespace tavix::ui
