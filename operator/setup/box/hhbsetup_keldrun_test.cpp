// The hand-held box setup page against a real Keldrun whose boards (and the
// rig I/O board with the box) are a board peer over UDP: keys and a stick
// assigned on the page's real widgets, Apply and Save; while the page is
// open a held key or a deflected stick moves nothing; after Exit the
// assigned stick drives its axis and its release brings it to rest. The
// live values follow the peer and a held key is drawn dark red; the encoder
// test's Zero puts its channel at 0.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/axis_types.h"
#include "common/axisdata.h"
#include "common/blank.h"
#include "common/board_packet.h"
#include "common/le_bytes.h"
#include "operator/link/controller_boot.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/keldrun_process_test_support.h"
#include "operator/link/link_open.h"
#include "operator/link/link_test_support.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/box/hhbsetup_key_field.h"
#include "operator/setup/box/hhbsetup_page.h"
#include "operator/setup/box/hhbsetup_profiles.h"
#include "operator/setup/box/hhbsetup_test_pages.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_hhb.h"
#include "operator/storage/settings_state.h"
#include "platform/ui/app.h"
#include "testing/board_peer.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::setup {
namespace {

using link::testing::LinkTest;
using tavix::testing::free_udp_port;

constexpr float kScale = 0.001f;        // units a count
constexpr std::uint8_t kStick0Channel = 2;  // joystick 0 on the rig I/O board
constexpr std::uint8_t kKey5Code = 0x24;    // key 5: bank byte 2, bit 4
constexpr std::uint8_t kStickRest = 125;

class HhbKeldrun : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ui::ensure_application();
    storage::main_settings() = storage::MainSettings{};
    storage::reset_settings_state();
    storage::settings_state().config_dir = dir_.path();
    reset_hhb_live();
    reset_hhb_setup_state();
    reset_test_pages();
    shell::reset_hhb_state();
    setup_page_state() = SetupPageState{};
    ASSERT_TRUE(peer_.ok());
    settings_ = link::testing::keldrun_process_settings(dir_.path(), KELDRUN_PATH);
    ASSERT_TRUE(link::testing::open_keldrun_on_board_peer(settings_, peer_));
    opened_ = true;
    ASSERT_EQ(link::ctl_set_hardware(1, 2), 0);
    tavix::testing::write_file(dir_.file("rtc.btl"), std::string(64, 'R'));
    link::BootSettings boot;
    boot.home = dir_.path().string();
    boot.fast_boot = false;
    boot.verbose = false;
    ASSERT_EQ(link::boot_axis_boards("rtc.btl", 0, 1, boot), 0);
    ASSERT_EQ(link::ctl_start_system(1, 1), 0);
    link::link_state().settings.configured_axes = 1;
    Axisdata a{};
    a.type = kTypeIndependent;
    a.board = 1;
    a.port = 0;
    a.display_scale = a.internal_scale = kScale;
    a.max_velocity = 20.0f;
    a.max_acceleration = 300.0f;
    a.hhb_velocity = 2.0f;
    a.hhb_acceleration = 20.0f;
    a.goto_velocity = a.goto_acceleration = 1.0f;
    a.preroll_factor = a.postroll_factor = 1.0f;
    a.max_limit = a.min_limit = blank_float();
    a.mimic_controller = -1;
    a.lookup_controller.fill(blank_float());
    a.lookup_axis.fill(blank_float());
    ASSERT_EQ(link::ctl_send_axis_data(0, &a), 0);
    for (int slot = 0; slot < 8; ++slot) ASSERT_EQ(link::ctl_set_safety_param(slot, -1.0f), 0);
    ASSERT_EQ(link::ctl_engage_axes(10.0f), 0);
    ASSERT_EQ(link::ctl_set_hhb_speed(1.0f), 0);
    ASSERT_EQ(link::ctl_hhb_on(), 0);

    // The box mode as the side menu's toggle keeps it: " HHB + Grips ".
    HhbSetupServices& s = hhb_setup_services();
    s.box_mode = [this] { return mode_; };
    s.set_box_mode = [this](int m) {
      mode_ = m;
      (void)(m == 0 ? link::ctl_hhb_off() : link::ctl_hhb_on());
    };
  }
  void TearDown() override {
    reset_hhb_setup_state();
    reset_test_pages();
    if (opened_) {
      EXPECT_NO_FATAL_FAILURE(link::testing::end_keldrun_process(settings_));
    }
    storage::reset_settings_state();
    storage::main_settings() = storage::MainSettings{};
    LinkTest::TearDown();
  }

  // Axis 0's demands to board 1, one a tick. Only the packets that came
  // since the last look are copied: the board polls its tick at full
  // speed, and copying them all under the peer's lock would hold up its
  // answers.
  const std::vector<std::int32_t>& demands() {
    for (const BoardPacket& p : peer_.packets_from(seen_)) {
      ++seen_;
      if (p.code() == BC_TICK && p.address() == 1) demands_.push_back(p.data(1));
    }
    return demands_;
  }
  // Lets `ticks` more ticks go to the board, asking the controller meanwhile
  // as the program's poll does.
  void run_ticks(std::size_t ticks) {
    const std::size_t from = demands().size();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (demands().size() < from + ticks) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the boards stopped ticking";
      std::int16_t state = 0;
      (void)link::ctl_get_run_state(&state);
      ui::process_events();
    }
  }
  // The demand moved over the last `ticks` ticks.
  bool moved_over(std::size_t ticks) {
    const std::int32_t before = demands().back();
    run_ticks(ticks);
    return demands().back() != before;
  }
  static void click(ui::Window* w) {
    ASSERT_NE(w, nullptr);
    tavix::testing::mouse_click(*w, ui::MouseButton::Left, tavix::testing::centre_of(*w));
    ui::process_events();
  }
  static void type(ui::Window* w, const std::string& text) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(tavix::testing::give_focus(*w));
    tavix::testing::type_text(*w, text);
    tavix::testing::key_click(*w, ui::kKeyReturn);
    ui::process_events();
  }

  tavix::testing::TempDir dir_;
  tavix::testing::BoardPeer peer_{"127.0.0.1", 0, "127.0.0.1", 0};
  link::LinkSettings settings_;
  bool opened_ = false;
  int mode_ = 2;
  std::size_t seen_ = 0;
  std::vector<std::int32_t> demands_;
};

TEST_F(HhbKeldrun, KeysAndSticksAssignedOnThePageDriveTheRigOnlyOnceThePageHasClosed) {
  show_hhb_setup();
  ASSERT_NE(hhb_setup_window(), nullptr);
  EXPECT_EQ(mode_, 0);
  // Key 5 runs axis 1, the first joystick drives axis 1; Apply, then Save.
  type(hhb_key_cell(5), "1");
  type(hhb_joystick_field(0), "1");
  EXPECT_EQ(hhb_keypad().entries[0][5], (std::array<std::int32_t, 2>{2, 1}));
  EXPECT_EQ(hhb_keypad().value(0, 64), 1);
  click(hhb_setup_control("Apply"));
  EXPECT_EQ(hhb_keypad().kind(0, 64), Keypad::kExtraInput);
  click(hhb_setup_control("Save"));
  // HHB.DBF read back here: profile 0, bank 0, entry 5 and entry 64.
  const std::string file = tavix::testing::read_file(dir_.file("HHB.DBF"));
  ASSERT_EQ(file.size(), storage::kHhbFileSize);
  const auto at = [&](std::size_t off) {
    return static_cast<std::int32_t>(load_u32le(reinterpret_cast<const std::uint8_t*>(file.data()) + off));
  };
  EXPECT_EQ(at(68 + 5 * 8), 2);
  EXPECT_EQ(at(68 + 5 * 8 + 4), 1);
  EXPECT_EQ(at(68 + 64 * 8), 3);
  EXPECT_EQ(at(68 + 64 * 8 + 4), 1);

  // The page open: a held mapped key and a deflected stick move nothing,
  // while the page shows the stick and the key held (dark red).
  run_ticks(10);
  peer_.press_key(kKey5Code, true);
  peer_.set_stick(kStick0Channel, kStickRest + 40);
  EXPECT_FALSE(moved_over(40)) << "the box is off while its setup page is open";
  refresh_hhb_live_values();
  ui::process_events();
  CAlNumBut* key5 = hhb_key_cell(5);
  EXPECT_TRUE(key5->IsPressed());
  const ui::Image shot = key5->grab();
  ASSERT_FALSE(shot.empty());
  EXPECT_EQ(shot.pixel(5, shot.height() / 2) & 0xFFFFFF, kPressedKeyColour & 0xFFFFFF);
  EXPECT_NE(hhb_setup_state().joystick_values[0], 0) << "the live stick value follows the peer";
  peer_.press_key(kKey5Code, false);
  peer_.set_stick(kStick0Channel, kStickRest);
  run_ticks(5);
  refresh_hhb_live_values();
  EXPECT_FALSE(key5->IsPressed());

  // Exit: the box is on again; the stick now drives axis 0 and its release stops it.
  click(hhb_setup_control("Exit"));
  EXPECT_EQ(hhb_setup_window(), nullptr);
  EXPECT_EQ(mode_, 2);
  EXPECT_FALSE(moved_over(10)) << "at rest before the stick moves";
  peer_.set_stick(kStick0Channel, kStickRest + 40);
  EXPECT_TRUE(moved_over(40)) << "the assigned stick drives its axis";
  peer_.set_stick(kStick0Channel, kStickRest);
  run_ticks(40);
  EXPECT_FALSE(moved_over(10)) << "released, the axis comes to rest";
}

TEST_F(HhbKeldrun, TheEncoderTestsZeroPutsItsChannelAtZero) {
  storage::main_settings().MimicBoard1 = 0;
  storage::main_settings().MimicBoard2 = -1;
  storage::main_settings().MimicBoard3 = -1;
  storage::main_settings().MimicBoard4 = -1;
  storage::main_settings().AuxMimicBoard1 = -1;
  storage::main_settings().AuxMimicBoard2 = -1;
  shell::axis_tables().first_mimic_axis = 0;
  ASSERT_EQ(link::ctl_set_axis_position(0, 2.5f), 0);
  show_encoder_test();
  widgets::CDialogWindow* page = encoder_test_window();
  ASSERT_NE(page, nullptr);
  refresh_encoder_test();
  EXPECT_EQ(encoder_test_cell(0, 0), "Mimic Ax 1");
  float at = 0;
  ASSERT_EQ(link::ctl_get_axis_position(1, 0, &at), 0);
  EXPECT_NEAR(at, 2.5f, 0.01f);
  EXPECT_EQ(encoder_test_cell(0, 2), encoder_lines_text(at));
  EXPECT_NE(encoder_test_cell(0, 2), encoder_lines_text(0.0f));
  click(page->child(200));  // row 1's "Zero"
  float v = -1;
  ASSERT_EQ(link::ctl_get_axis_position(1, 0, &v), 0);
  EXPECT_EQ(v, 0.0f);
  refresh_encoder_test();
  EXPECT_EQ(encoder_test_cell(0, 2), "     0");
  close_encoder_test();
  shell::reset_axis_tables();
}

}  // namespace
}  // namespace tavix::setup
