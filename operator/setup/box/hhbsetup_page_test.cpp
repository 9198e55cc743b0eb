// The "Hand Held Box Setup" page with its real widgets (offscreen) over a
// controller on a TCP socket that answers the box's live questions from a
// script and records what it is sent: opening switches the box off and holds
// its buttons, closing by any road gives the mode back, keys typed into the
// cells, the shift toggle, the box type, the live refresh and its pressed
// keys, and the "Joystick" setting that asks the engine nothing.

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/host_packet.h"
#include "operator/link/link_test_support.h"
#include "operator/setup/box/hhbsetup_key_field.h"
#include "operator/setup/box/hhbsetup_page.h"
#include "operator/setup/box/hhbsetup_profiles.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/shell/main_timers.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/tab_ctrl.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "testing/ui/input_glue.h"

namespace tavix::setup {
namespace {

using link::testing::LinkTest;
using link::testing::TcpPeer;

// The box as the engine reports it: stick and force-stick values, the key
// bytes (1: not pressed); every command is counted by its name.
struct BoxController {
  // Guards the answer tables and both logs. The call operator, count() and the tests that touch
  // the members directly take it. It is not recursive, so count() must not be called with it held.
  std::mutex mutex;
  std::array<std::int16_t, 8> sticks{};
  std::array<std::int16_t, 16> grips{};
  std::array<std::uint8_t, 8> key_bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<std::string> commands;
  std::vector<std::string> detailed;  // "<command> <index> <word>"
  void operator()(const std::vector<std::uint8_t>& req, net::TcpStream& c) {
    std::lock_guard<std::mutex> lock(mutex);
    const int cmd = req[kHostOffCommand];
    // The parameter byte is masked down to its argument bits, and this is the index the log and
    // the answers below use.
    const int sub = req[kHostOffParam] & kParamArgMask;
    commands.emplace_back(host_command_name(cmd));
    std::int16_t param = 0;
    // A request too short to carry a word leaves param at 0. The bytes are copied because the word
    // need not be aligned inside the request.
    if (req.size() >= kHostOffData + 2) std::memcpy(&param, req.data() + kHostOffData, 2);
    detailed.push_back(std::string(host_command_name(cmd)) + " " + std::to_string(sub) + " " + std::to_string(param));
    std::int16_t answer = 0;
    bool value = false;
    if (cmd == CMD_GET_HHB_INPUT) {
      // Index 0 reads a stick and any other index a force stick. The masks keep the subscript
      // inside the arrays even for a negative word: -1 & 15 is 15.
      answer = sub == 0 ? sticks[static_cast<std::size_t>(param & 7)] : grips[static_cast<std::size_t>(param & 15)];
      value = true;
    } else if (cmd == CMD_GET_HHB_KEY) {
      // Indexes 1 to 8 select key_bytes[0] to [7]. Any other index answers -1, whose low byte 0xFF
      // reads as no key pressed.
      answer = sub >= 1 && sub <= 8 ? key_bytes[static_cast<std::size_t>(sub - 1)] : -1;
      value = true;
    }
    std::vector<std::uint8_t> rest;
    // Low byte first: -57 is 0xFFC7 and goes out as C7 FF. Commands other than the two questions
    // get a reply with no data and type 0.
    if (value) rest = {static_cast<std::uint8_t>(answer & 0xFF), static_cast<std::uint8_t>((answer >> 8) & 0xFF)};
    const auto reply =
        TcpPeer::reply(static_cast<std::uint8_t>(cmd), 0, value ? static_cast<std::uint8_t>(ParamKind::Int16) : 0, rest);
    (void)c.send_all(reply.data(), reply.size(), 1000);
  }
  std::size_t count(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), name));
  }
};

// Stands in for the operator program around the page. mode_ plays the box toggle and switches_
// keeps the order in which the page set it, while main_ carries the refresh timer and box_ answers
// on the link.
class HhbPage : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ui::ensure_application();
    storage::reset_settings_state();
    // The settings are global, so a test that turns Joystick on would otherwise change the page
    // for the tests after it.
    storage::main_settings() = storage::MainSettings{};
    storage::main_settings().SoftAxes = 8;
    reset_hhb_live();
    reset_hhb_setup_state();
    shell::reset_hhb_state();
    link::link_state().settings.configured_axes = 8;
    main_.create(nullptr, ui::Rect{0, 0, 200, 100}, 0, "main", ui::WindowKind::TopLevel);
    HhbSetupServices& s = hhb_setup_services();
    s.box_mode = [this] { return mode_; };
    // Writes the same mode_ that box_mode reads, so a reopened page sees the mode that the last
    // close restored.
    s.set_box_mode = [this](int m) {
      mode_ = m;
      switches_.push_back(m);
    };
    s.main_window = [this] { return &main_; };
    connect(peer_);
  }
  void TearDown() override {
    // Runs while main_ still exists, because the services installed in SetUp hand out its address.
    reset_hhb_setup_state();
    main_.destroy();
    storage::reset_settings_state();
    storage::main_settings() = storage::MainSettings{};
    LinkTest::TearDown();
  }
  static void click(ui::Window* w) {
    // A failed ASSERT returns from this helper alone; the calling test carries on.
    ASSERT_NE(w, nullptr);
    tavix::testing::mouse_click(*w, ui::MouseButton::Left, tavix::testing::centre_of(*w));
    ui::process_events();
  }
  static void type(ui::Window* w, const std::string& text) {
    ASSERT_NE(w, nullptr);
    // Moving the focus here also takes it from the cell typed into before, which is what makes
    // that cell store its text.
    ASSERT_TRUE(tavix::testing::give_focus(*w));
    tavix::testing::type_text(*w, text);
    ui::process_events();
  }

  BoxController box_;
  // Passed by reference so that the peer fills the very logs the tests read. box_ is declared
  // first, so it is built before the peer and outlives it.
  TcpPeer peer_{std::ref(box_)};
  ui::Window main_;
  int mode_ = 2;  // " HHB + Grips "
  std::vector<int> switches_;
};

TEST_F(HhbPage, OpeningSwitchesTheBoxOffAndEveryCloseGivesItsModeBack) {
  show_hhb_setup();
  ASSERT_NE(hhb_setup_window(), nullptr);
  EXPECT_EQ(mode_, 0);
  EXPECT_TRUE(shell::hhb_state().setup_page_holds_buttons);
  EXPECT_EQ(main_.timer_period(shell::TIMER_HHB_SETUP), kHhbRefreshMs);
  // The menu command again: one page, the saved mode stays the first one.
  show_hhb_setup();
  // A second switch here would mean the page had read mode 0 as the one to save, and closing would
  // then leave the box off instead of at 2.
  EXPECT_EQ(switches_, (std::vector<int>{0}));

  // Exit.
  click(hhb_setup_control("Exit"));
  EXPECT_EQ(hhb_setup_window(), nullptr);
  EXPECT_EQ(mode_, 2);
  EXPECT_FALSE(shell::hhb_state().setup_page_holds_buttons);
  EXPECT_FALSE(main_.timer_active(shell::TIMER_HHB_SETUP));

  // The close box.
  show_hhb_setup();
  ASSERT_NE(hhb_setup_window(), nullptr);
  EXPECT_EQ(mode_, 0);
  hhb_setup_window()->close();
  ui::process_events();
  EXPECT_EQ(hhb_setup_window(), nullptr);
  EXPECT_EQ(mode_, 2);

  // Destroyed from outside (the program closing its windows).
  show_hhb_setup();
  hhb_setup_window()->destroy();
  ui::process_events();
  EXPECT_EQ(mode_, 2);
  EXPECT_FALSE(hhb_setup_state().open);
  EXPECT_FALSE(shell::hhb_state().setup_page_holds_buttons);
  // Three openings and three closings give one 0 and one 2 each: the repeated menu command added
  // nothing and no close restored twice.
  EXPECT_EQ(switches_, (std::vector<int>{0, 2, 0, 2, 0, 2}));
}

TEST_F(HhbPage, KeysTypedIntoTheGridStoreIntoTheShownBank) {
  show_hhb_setup();
  CAlNumBut* key3 = hhb_key_cell(3);
  type(key3, "-2");
  type(hhb_key_cell(8), "E");  // the focus leaves key 3: it is stored
  tavix::testing::key_click(*hhb_key_cell(8), ui::kKeyReturn);
  ui::process_events();
  // Indexed by bank, then key. The typed number -2 is stored as {2, -2}, and the letter E below as
  // {1, 4}.
  EXPECT_EQ(hhb_keypad().entries[0][3], (std::array<std::int32_t, 2>{2, -2}));
  EXPECT_EQ(key3->shown_text(), "-2");
  EXPECT_EQ(hhb_keypad().entries[0][8], (std::array<std::int32_t, 2>{1, 4}));

  // " Shift Keys ": a normal-bank stop on key 12 is copied; the cells show bank 1.
  hhb_keypad().entries[0][12] = {1, 0};
  click(hhb_setup_control("Keys"));
  EXPECT_EQ(hhb_setup_state().key_bank, 1);
  EXPECT_EQ(hhb_keypad().entries[1][12], (std::array<std::int32_t, 2>{1, 0}));
  EXPECT_EQ(hhb_keypad().kind(1, 8), 0) << "only stop, shift and the limit override are copied";
  EXPECT_EQ(hhb_key_cell(3)->shown_text(), "");
  // The carriage return stores the cell at once, without the focus having to leave it.
  type(hhb_key_cell(3), "5\r");
  EXPECT_EQ(hhb_keypad().entries[1][3], (std::array<std::int32_t, 2>{2, 5}));
  EXPECT_EQ(hhb_keypad().entries[0][3], (std::array<std::int32_t, 2>{2, -2}));
  // Back to the normal keys: nothing copied back.
  hhb_keypad().entries[1][20] = {1, 2};
  click(hhb_setup_control("Keys"));
  EXPECT_EQ(hhb_keypad().kind(0, 20), 0);
}

TEST_F(HhbPage, NewStyleHidesTheCornerKeysAndStillDownloadsThem) {
  // Type 1 is set both live and in user 0's stored profile, so the page opens with the corner keys
  // present and the switch to type 0 has something to hide.
  hhb_live().box_type = 1;
  storage::settings_state().hhb.box_types[0] = 1;
  storage::settings_state().hhb.keypads[0].entries[0][29] = {2, 4};
  show_hhb_setup();
  for (int k : kNewStyleMissingKeys) EXPECT_TRUE(hhb_key_cell(k)->shown()) << k;
  show_hhb_type_keys(0);
  for (int k = 0; k < 30; ++k) {
    const bool corner = std::find(kNewStyleMissingKeys.begin(), kNewStyleMissingKeys.end(), k) != kNewStyleMissingKeys.end();
    EXPECT_EQ(hhb_key_cell(k)->shown(), !corner) << k;
  }
  click(hhb_setup_control("Apply"));
  // Taken after the click, since the controller needs the same mutex to log the download.
  std::lock_guard<std::mutex> lock(box_.mutex);
  const auto& sent = box_.detailed;
  EXPECT_NE(std::find(sent.begin(), sent.end(), "CMD_MAP_UP_BUTTON 3 29"), sent.end()) << "the hidden key 29 goes too";
}

TEST_F(HhbPage, ApplyIsRefusedDuringARun) {
  show_hhb_setup();
  widgets::widget_state().run_active = 1;
  click(hhb_setup_control("Apply"));
  // Cleared right after the click, as the flag is global and would otherwise reach later tests.
  widgets::widget_state().run_active = 0;
  EXPECT_EQ(box_.count("CMD_MAP_UP_BUTTON"), 0u);
}

TEST_F(HhbPage, TheRefreshFollowsTheBoxAndMarksHeldKeysDarkRed) {
  show_hhb_setup();
  {
    // The inner block frees the mutex before the refresh; the controller could not answer while
    // the test held it.
    std::lock_guard<std::mutex> lock(box_.mutex);
    box_.sticks[2] = -57;
    box_.grips[9] = 120;
    // Clearing bit 4 turns 0xFF into 0xEF, and a 0 bit means pressed.
    box_.key_bytes[1] = static_cast<std::uint8_t>(0xFF & ~(1u << 4));  // key 7: byte 1 bit 4
  }
  refresh_hhb_live_values();
  ui::process_events();
  EXPECT_EQ(hhb_setup_state().joystick_values[2], -57);
  EXPECT_EQ(hhb_setup_state().force_values[9], 120);
  // 8 sticks and 16 force sticks make 24 questions. The counts are running totals, so they also
  // show that exactly one refresh had asked by now.
  EXPECT_EQ(box_.count("CMD_GET_HHB_INPUT"), 24u);
  EXPECT_EQ(box_.count("CMD_GET_HHB_KEY"), 8u);
  CAlNumBut* key7 = hhb_key_cell(7);
  EXPECT_TRUE(key7->IsPressed());
  EXPECT_FALSE(hhb_key_cell(8)->IsPressed());
  const ui::Image shot = key7->grab();
  ASSERT_FALSE(shot.empty());
  // The masks drop the top byte, so just the colour is compared. The pixel lies near the left edge
  // at half height.
  EXPECT_EQ(shot.pixel(5, shot.height() / 2) & 0xFFFFFF, kPressedKeyColour & 0xFFFFFF);

  // Let go: the mark clears.
  {
    std::lock_guard<std::mutex> lock(box_.mutex);
    box_.key_bytes[1] = 0xFF;
  }
  refresh_hhb_live_values();
  EXPECT_FALSE(key7->IsPressed());
}

TEST_F(HhbPage, WithTheJoystickSettingTheRefreshAsksTheEngineNothing) {
  // Set before the page opens, because the tab count checked below is that of a page built with
  // the setting on.
  storage::main_settings().Joystick = true;
  show_hhb_setup();
  auto* tabs = dynamic_cast<widgets::CTavixTabCtrl*>(hhb_setup_control("Tabs"));
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->page_count(), 3);
  // Only the difference matters, so whatever opening the page may have asked is not counted
  // against the refresh.
  const std::size_t before = box_.count("CMD_GET_HHB_INPUT") + box_.count("CMD_GET_HHB_KEY");
  refresh_hhb_live_values();
  EXPECT_EQ(box_.count("CMD_GET_HHB_INPUT") + box_.count("CMD_GET_HHB_KEY"), before);
  // The HID buttons' bank toggle rebinds the lists to the shift bank.
  hhb_live().joystick_map.shift_buttons[0] = 0;
  click(hhb_setup_control("Buttons"));
  EXPECT_EQ(hhb_setup_state().joystick_button_bank, 1);
}

TEST_F(HhbPage, TheLastTabComesBackAndAUserChangeLoadsItsProfile) {
  storage::HhbProfiles& p = storage::settings_state().hhb;
  // Written to user 3's stored profile, not the live table; the -5 has to reach hhb_force_sticks()
  // through the user selection below.
  p.force_sticks[3][0] = -5;
  p.box_types[3] = 1;
  show_hhb_setup();
  auto* tabs = dynamic_cast<widgets::CTavixTabCtrl*>(hhb_setup_control("Tabs"));
  ASSERT_NE(tabs, nullptr);
  tabs->set_current(1);
  tabs->on_tab_changed(1);
  on_hhb_user_selected(3);
  EXPECT_EQ(hhb_force_sticks()[0], -5);
  // Searches for the number rather than comparing the whole text, so padding in the field does not
  // matter.
  EXPECT_EQ(hhb_force_field(0)->text().find("-5") != std::string::npos, true) << hhb_force_field(0)->text();
  click(hhb_setup_control("Exit"));
  show_hhb_setup();
  // Looked up again because Exit closed the page the earlier pointer belonged to.
  tabs = dynamic_cast<widgets::CTavixTabCtrl*>(hhb_setup_control("Tabs"));
  EXPECT_EQ(tabs->current(), 1);
}

}  // namespace
}  // namespace tavix::setup
