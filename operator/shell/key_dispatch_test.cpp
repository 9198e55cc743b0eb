#include "operator/shell/key_dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "testing/ui/input_glue.h"

namespace tavix::shell {
namespace {

struct Recorder {
  std::vector<std::string> calls;
  int display_kind = 0;
  bool graph = false;
  bool report_open = false;
  int multicam = 0;
  int spin_rig = 0;
  bool cam_external = false;
  int model = 0;
  const ui::Window* main = nullptr;

  KeyDispatch make() {
    KeyDispatchServices s;
    s.switch_display = [this](int k) { calls.push_back("display " + std::to_string(k)); };
    s.run_move = [this](int k) { calls.push_back("run " + std::to_string(k)); };
    s.run_without_limits = [this](int m) { calls.push_back("nolimits " + std::to_string(m)); };
    s.press_run_button = [this](const char* b) { calls.push_back(std::string("press ") + b); };
    s.show_multicam_panel = [this] { calls.push_back("multicam"); };
    s.pc_keyboard_jog = [this](const ui::KeyEvent& k) {
      calls.push_back(std::string(k.down ? "jog down " : "jog up ") + std::to_string(k.key));
    };
    s.graph_keys = [this](const ui::KeyEvent& k) { calls.push_back("graph " + std::to_string(k.key)); };
    s.send_command = [this](int c) { calls.push_back("command " + std::to_string(c)); };
    s.tio_stop = [this] { calls.push_back("stop"); return 0; };
    s.beep = [this](int hz, int ms) { calls.push_back("beep " + std::to_string(hz) + " " + std::to_string(ms)); };
    KeyDispatchContext c;
    c.display_kind = [this] { return display_kind; };
    c.graph_display = [this] { return graph; };
    c.report_dialog_open = [this] { return report_open; };
    c.multicam_control = [this] { return multicam; };
    c.spin_rig = [this] { return spin_rig; };
    c.cam_external = [this] { return cam_external; };
    c.kinematic_model = [this] { return model; };
    c.main_window = [this] { return main; };
    return KeyDispatch(std::move(s), std::move(c));
  }
};

ui::InputMessage key_down(int key, unsigned mods = 0) {
  ui::InputMessage m;
  m.kind = ui::InputMessage::KeyDown;
  m.key.key = key;
  m.key.modifiers = mods;
  return m;
}

TEST(KeyDispatchTable, FunctionKeysAndCtrlLetters) {
  struct Case {
    int key;
    unsigned mods;
    std::vector<std::string> calls;
    ui::InputVerdict verdict;
  };
  using V = ui::InputVerdict;
  const std::vector<Case> cases{
      {ui::kKeyF1, 0, {"press SHOOT"}, V::Consume},
      {ui::kKeyF1, ui::kModShift, {}, V::Consume},  // MulticamControl 0: taken, nothing happens
      {ui::kKeyF1 + 1, 0, {"run 0"}, V::Consume},
      {ui::kKeyF1 + 1, ui::kModControl, {"run 0"}, V::Consume},  // the function-key table goes first
      {ui::kKeyF1 + 1, ui::kModShift, {"nolimits 0"}, V::Consume},
      {ui::kKeyF1 + 2, ui::kModShift, {"nolimits 1"}, V::Consume},
      {ui::kKeyF1 + 3, ui::kModShift, {"run 2"}, V::Consume},
      {ui::kKeyF1 + 4, 0, {"press GOTO"}, V::Consume},
      {ui::kKeyF1 + 5, 0, {"press FWD STP"}, V::Consume},
      {ui::kKeyF1 + 6, 0, {"press BCK STP"}, V::Consume},
      {ui::kKeyF1 + 7, 0, {"display 7"}, V::Consume},
      {ui::kKeyF1 + 8, 0, {"display 0"}, V::Consume},
      {ui::kKeyF1 + 8, ui::kModShift, {}, V::Consume},  // SpinRig 0
      {ui::kKeyF1 + 9, 0, {"beep 1900 40"}, V::Consume},
      {ui::kKeyF1 + 10, 0, {"display 1"}, V::Consume},
      {ui::kKeyF1 + 11, 0, {"display 2"}, V::Consume},
      {ui::kKeySpace, 0, {"stop"}, V::Pass},
      {'S', ui::kModControl, {"command 1501"}, V::Consume},
      {'Z', ui::kModControl, {"command 101"}, V::Consume},
      {'P', ui::kModControl, {"command 1402"}, V::Consume},
      {'T', ui::kModControl, {"command 432"}, V::Consume},
      {'A', ui::kModControl, {}, V::Pass},  // not in the table
      {'S', 0, {}, V::Pass},
  };
  for (const Case& c : cases) {
    Recorder r;
    KeyDispatch d = r.make();
    EXPECT_EQ(d.dispatch(key_down(c.key, c.mods)), c.verdict) << c.key << " " << c.mods;
    EXPECT_EQ(r.calls, c.calls) << c.key << " " << c.mods;
  }
}

// A jog key held while Ctrl goes down repeats as Ctrl+letter: the repeats
// are taken and do nothing (Z is axis 1's jog key and Ctrl+Z undo); the
// same letters pressed afresh with Ctrl are their commands.
TEST(KeyDispatchTable, RepeatsOfAHeldKeyNeverBecomeCtrlCommands) {
  Recorder r;
  KeyDispatch d = r.make();
  for (int key : {'Z', 'Y', 'S'}) {
    ui::InputMessage repeat = key_down(key, ui::kModControl);
    repeat.key.auto_repeat = true;
    EXPECT_EQ(d.dispatch(repeat), ui::InputVerdict::Consume) << key;
  }
  EXPECT_TRUE(r.calls.empty());
  (void)d.dispatch(key_down('Z', ui::kModControl));
  EXPECT_EQ(r.calls, std::vector<std::string>{"command 101"});
  r.calls.clear();
  // Z held, then Ctrl: its repeats come unmarked; still no undo until Z
  // is let go and pressed again.
  (void)d.dispatch(key_down('Z'));
  r.calls.clear();
  for (int k = 0; k < 3; ++k) EXPECT_EQ(d.dispatch(key_down('Z', ui::kModControl)), ui::InputVerdict::Consume);
  EXPECT_TRUE(r.calls.empty());
  ui::InputMessage up = key_down('Z', ui::kModControl);
  up.kind = ui::InputMessage::KeyUp;
  (void)d.dispatch(up);
  r.calls.clear();
  (void)d.dispatch(key_down('Z', ui::kModControl));
  EXPECT_EQ(r.calls, std::vector<std::string>{"command 101"});
}

TEST(KeyDispatchTable, SettingsChangeWhatKeysDo) {
  Recorder r;
  r.multicam = 1;
  r.spin_rig = 1;
  r.model = 9;
  r.cam_external = true;
  r.report_open = true;
  KeyDispatch d = r.make();
  (void)d.dispatch(key_down(ui::kKeyF1, ui::kModShift));
  (void)d.dispatch(key_down(ui::kKeyF1 + 8, ui::kModShift));
  (void)d.dispatch(key_down('P', ui::kModControl));
  (void)d.dispatch(key_down('T', ui::kModControl));
  (void)d.dispatch(key_down(ui::kKeySpace));  // typing in the report window: no stop
  EXPECT_EQ(r.calls, (std::vector<std::string>{"multicam", "display 13", "command 476", "command 433"}));
}

TEST(KeyDispatchTable, MouseButtonsStopUnlessAltOrAGraphTakesTheClick) {
  struct Case {
    ui::MouseButton button;
    unsigned mods;
    bool graph;
    std::vector<std::string> calls;
    ui::InputVerdict verdict;
  };
  using B = ui::MouseButton;
  using V = ui::InputVerdict;
  const std::vector<Case> cases{
      {B::Middle, 0, false, {"beep 2300 10", "stop"}, V::Pass},
      {B::Middle, ui::kModAlt, false, {}, V::Pass},
      {B::Left, ui::kModControl, false, {"beep 2300 10", "stop"}, V::AsMiddleButton},
      {B::Left, ui::kModControl, true, {}, V::Pass},
      {B::Left, 0, false, {}, V::Pass},
      {B::Right, ui::kModControl, false, {}, V::Pass},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.graph = c.graph;
    KeyDispatch d = r.make();
    ui::InputMessage m;
    m.kind = ui::InputMessage::ButtonDown;
    m.mouse.button = c.button;
    m.mouse.modifiers = c.mods;
    EXPECT_EQ(d.dispatch(m), c.verdict);
    EXPECT_EQ(r.calls, c.calls);
  }
}

TEST(KeyDispatchTable, KeysGoToTheJogOrTheGraphsByDisplayAndForegroundWindow) {
  ui::Window main_stub;
  ui::Window dialog_stub;
  struct Case {
    int kind;
    int foreground;  // 0 main, 1 one of our dialogs, 2 another program
    unsigned mods;
    std::string call;
  };
  const std::vector<Case> cases{
      {0, 0, 0, "jog down 65"}, {3, 0, 0, "jog down 65"}, {0, 0, ui::kModControl, ""},
      {0, 1, 0, ""},            {0, 2, 0, ""},            {8, 2, 0, "jog down 65"},
      {8, 1, 0, ""},            {8, 0, 0, "jog down 65"}, {1, 0, 0, "graph 65"},
      {6, 0, 0, "graph 65"},    {1, 1, 0, ""},            {7, 0, 0, ""},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.main = &main_stub;
    r.display_kind = c.kind;
    KeyDispatch d = r.make();
    ui::InputMessage m = key_down('A', c.mods);
    m.foreground = c.foreground == 0 ? &main_stub : c.foreground == 1 ? &dialog_stub : nullptr;
    m.program_active = c.foreground != 2;
    EXPECT_EQ(d.dispatch(m), ui::InputVerdict::Pass);
    EXPECT_EQ(r.calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call})
        << c.kind << " " << c.foreground;
  }
  // Key releases follow the same road.
  Recorder r;
  r.main = &main_stub;
  KeyDispatch d = r.make();
  ui::InputMessage up = key_down('A');
  up.kind = ui::InputMessage::KeyUp;
  up.key.down = false;
  up.foreground = &main_stub;
  up.program_active = true;
  (void)d.dispatch(up);
  EXPECT_EQ(r.calls, std::vector<std::string>{"jog up 65"});
  // Nor from an edit field of the main window.
  r.calls.clear();
  ui::InputMessage typed = key_down('A');
  typed.foreground = &main_stub;
  typed.program_active = true;
  typed.text_entry = true;
  (void)d.dispatch(typed);
  EXPECT_TRUE(r.calls.empty());
}

// The dispatch installed for the whole program, driven by real key and mouse
// events on real windows.
class Clicks : public ui::Window {
 public:
  std::vector<ui::MouseButton> presses;
  std::vector<int> keys;

 protected:
  void on_mouse(const ui::MouseEvent& e) override {
    if (e.action == ui::MouseAction::Press) presses.push_back(e.button);
  }
  void on_key(const ui::KeyEvent& e) override {
    if (e.down) keys.push_back(e.key);
  }
};

struct RealWindows : ::testing::Test {
  void SetUp() override {
    ui::ensure_application();
    ASSERT_TRUE(main.create(nullptr, ui::Rect{0, 0, 400, 300}, 0, "main", ui::WindowKind::Main));
    ASSERT_TRUE(display.create(&main, ui::Rect{0, 0, 400, 280}, 1));
    display.set_focusable(true);
    display.show();
    main.show();
    r.main = &main;
    dispatch = std::make_unique<KeyDispatch>(r.make());
    install_key_dispatch(dispatch.get());
    ASSERT_TRUE(testing::give_focus(display));
  }
  void TearDown() override {
    install_key_dispatch(nullptr);
    main.destroy();
    ui::process_events();
  }
  Recorder r;
  ui::Window main;
  Clicks display;
  std::unique_ptr<KeyDispatch> dispatch;
};

TEST_F(RealWindows, SpaceStopsAndStillReachesTheWindow) {
  testing::key_press(display, ui::kKeySpace);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"jog down 32", "stop"}));  // the stop comes last
  EXPECT_EQ(display.keys, std::vector<int>{ui::kKeySpace});
}

TEST_F(RealWindows, ShiftF1WithoutMulticamIsTakenAndDoesNothing) {
  testing::key_press(display, ui::kKeyF1, ui::kModShift);
  EXPECT_TRUE(r.calls.empty());
  EXPECT_TRUE(display.keys.empty());  // consumed
  testing::key_press(display, ui::kKeyF1);
  EXPECT_EQ(r.calls, std::vector<std::string>{"press SHOOT"});
}

TEST_F(RealWindows, CtrlLeftClickStopsOnTheNumericDisplayButIsAPlainClickOnAGraph) {
  testing::mouse_press(display, ui::MouseButton::Left, ui::Point{20, 20}, ui::kModControl);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"beep 2300 10", "stop"}));
  EXPECT_EQ(display.presses, std::vector<ui::MouseButton>{ui::MouseButton::Middle});
  r.calls.clear();
  r.display_kind = 1;
  r.graph = true;
  testing::mouse_press(display, ui::MouseButton::Left, ui::Point{20, 20}, ui::kModControl);
  EXPECT_TRUE(r.calls.empty());
  EXPECT_EQ(display.presses.back(), ui::MouseButton::Left);
}

TEST_F(RealWindows, KeysTypedInOneOfOurDialogsNeverReachTheJog) {
  ui::Window dialog;
  ASSERT_TRUE(dialog.create(&main, ui::Rect{50, 50, 250, 150}, 0, "dialog", ui::WindowKind::TopLevel));
  ui::Edit field;
  ASSERT_TRUE(field.create(&dialog, ui::Rect{5, 5, 150, 25}, 1));
  field.show();
  dialog.show();
  ASSERT_TRUE(testing::give_focus(field));
  for (int kind : {0, 3, 8}) {
    r.display_kind = kind;
    testing::type_text(field, "7");
  }
  EXPECT_TRUE(r.calls.empty());
  EXPECT_EQ(field.text(), "777");
  dialog.destroy();
}

}  // namespace
}  // namespace tavix::shell
