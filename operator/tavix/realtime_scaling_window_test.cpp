// The real-time scaling page with the program's own windows: its Apply, by a
// real click while the rig follows the incoming data, pauses following,
// sends the move record and the transform tables, sets following up again
// and resumes it, in that order on the wire to a scripted controller on
// 127.0.0.1; its pauses run on virtual time.

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "common/movedata.h"
#include "operator/link/ctl_send.h"
#include "operator/link/link_state.h"
#include "operator/link/link_test_support.h"
#include "operator/link/transports.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/setup/scaling/realtime_scaling.h"
#include "operator/setup/scaling/scaling_actions.h"
#include "operator/setup/scaling/scaling_sets.h"
#include "operator/shell/command_map.h"
#include "operator/tavix/link_wiring.h"
#include "operator/tavix/multihead_wiring.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_edit.h"
#include "platform/ui/app.h"
#include "testing/ui/input_glue.h"

namespace tavix {
namespace {

using link::testing::TcpPeer;

// Writes what it is sent as lines: "flag <n> <v>", "move data", "map
// tables", "init xyz <kind>"; keeps flag 21 and answers it.
struct WireController {
  std::mutex mutex;
  std::vector<std::string> lines;
  Movedata last_move{};
  int flag21 = 0;
  void operator()(const std::vector<std::uint8_t>& req, net::TcpStream& c) {
    const int cmd = req[kHostOffCommand];
    const int arg = req[kHostOffParam] & link::kMaxSmallArg;
    std::string line;
    std::vector<std::uint8_t> reply = TcpPeer::reply(static_cast<std::uint8_t>(cmd), 0, 0);
    std::lock_guard<std::mutex> lock(mutex);
    if (cmd == CMD_SET_FLAG && req.size() >= kHostOffData + 2) {
      const int word = load_u16le(req.data() + kHostOffData);
      line = "flag " + std::to_string(word >> 8) + " " + std::to_string(word & 0xFF);
      if ((word >> 8) == 21) flag21 = word & 0xFF;
    } else if (cmd == CMD_GET_FLAG) {
      const int v = arg == 21 ? flag21 : 0;
      reply = TcpPeer::reply(static_cast<std::uint8_t>(cmd), 0, 0x40,
                             {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)});
    } else if (cmd == CMD_SET_MOVE_DATA && req.size() >= kHostOffData + sizeof(Movedata)) {
      std::memcpy(&last_move, req.data() + kHostOffData, sizeof last_move);
      line = "move data";
      std::vector<std::uint8_t> echo(req.begin() + kHostOffData, req.begin() + kHostOffData + sizeof(Movedata));
      reply = TcpPeer::reply(static_cast<std::uint8_t>(cmd), 0, 0xE0, echo);
    } else if (cmd == CMD_SET_MAP_TABLES) {
      line = "map tables";
    } else if (cmd == CMD_INIT_XYZ) {
      line = "init xyz " + std::to_string(arg);
    }
    if (!line.empty()) lines.push_back(line);
    c.send_all(reply.data(), reply.size(), 1000);
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out;
    out.swap(lines);
    return out;
  }
};

class RealTimeScalingWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ensure_application();
    link::reset_link_state();
    // The engine's axis slots: at least 16, so every scaling entry has one.
    engine_axes_before = engine::move_state().naxes;
    engine::reset_move_state(16);
    engine::reset_job_state();
    setup::reset_scaling_state();
    setup::reset_realtime_scale_state();
    setup::create_scaling_page_fields(4);
    install_link(wiring_);
    link::LinkState& st = link::link_state();
    st.settings.controller_type = link::CT_INTIME;
    st.transport = link::tcp_connect(peer.port(), "127.0.0.1", false);
    ASSERT_NE(st.transport, nullptr);
    st.receive_timeout_ms = 5000;
    runcontrol::reset_run_calls();
    runcontrol::run_calls().pause_ms = [this](int ms) { pauses.push_back(ms); };
  }
  void TearDown() override {
    setup::close_real_time_scale_setup();
    ui::process_events();
    runcontrol::reset_run_calls();
    uninstall_link();
    link::reset_link_state();
    setup::reset_scaling_state();
    setup::reset_realtime_scale_state();
    engine::reset_job_state();
    engine::reset_move_state(engine_axes_before);
  }
  static ui::Window* child_with_text(ui::Window* w, const std::string& text) {
    if (w == nullptr) return nullptr;
    for (ui::Window* c : w->children()) {
      if (c->text() == text) return c;
    }
    return nullptr;
  }
  static void click(ui::Window* w) {
    ASSERT_NE(w, nullptr);
    tavix::testing::mouse_click(*w, ui::MouseButton::Left, tavix::testing::centre_of(*w));
    ui::process_events();
  }

  WireController ctl;
  TcpPeer peer{std::ref(ctl)};
  LinkWiring wiring_;
  std::vector<int> pauses;
  int engine_axes_before = 0;
};

TEST_F(RealTimeScalingWindow, AnApplyWhileFollowingPausesFollowingForTheUpload) {
  // The menu command opens the page; a scale of 0 in the engine is 1.0.
  shell::CommandMap map;
  app::install_goto_list_pages(map);
  ASSERT_TRUE(map.run(2904));
  widgets::CDialogWindow* page = setup::real_time_scale_window();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->text(), "Real Time Scale Setup");
  EXPECT_EQ(setup::scaling_state().sets[setup::kAdjustSet][7], 1.0f);

  auto& s4 = setup::scaling_state().sets[setup::kAdjustSet];
  s4[0] = 1.5f;
  s4[1] = -2.0f;
  s4[2] = 0.25f;
  auto& s5 = setup::scaling_state().sets[5];
  s5[4] = 10.0f;  // a tilted roll axis: the stream is rolled
  setup::realtime_scale_state().rt_mode = 1;
  setup::realtime_scale_state().rt_kind = setup::kRtFollow;
  ctl.take();
  ASSERT_NO_FATAL_FAILURE(click(child_with_text(page, "Apply")));
  EXPECT_EQ(ctl.take(), (std::vector<std::string>{"flag 21 0", "move data", "map tables", "init xyz 9", "flag 21 9"}));
  EXPECT_EQ(pauses, (std::vector<int>{100, 40}));
  {
    std::lock_guard<std::mutex> lock(ctl.mutex);
    EXPECT_FLOAT_EQ(ctl.last_move.f32(312), 1.5f);
    EXPECT_FLOAT_EQ(ctl.last_move.f32(316), -2.0f);
    EXPECT_FLOAT_EQ(ctl.last_move.f32(320), 0.25f);
    EXPECT_EQ(ctl.last_move.i32(364), 1) << "the roll";
    EXPECT_EQ(ctl.last_move.i32(368), 1) << "the up point carried through";
  }
  EXPECT_EQ(setup::realtime_scale_state().rt_follow, setup::kRtFollow);

  // Not following: the settings go without touching flag 21; a flat roll
  // axis and a roll of a whole half turn do not roll the stream.
  setup::realtime_scale_state().rt_kind = 0;
  s5[4] = 0.0f;
  pauses.clear();
  ASSERT_NO_FATAL_FAILURE(click(child_with_text(page, "Apply")));
  EXPECT_EQ(ctl.take(), (std::vector<std::string>{"move data", "map tables"}));
  std::lock_guard<std::mutex> lock(ctl.mutex);
  EXPECT_EQ(ctl.last_move.i32(368), 0);
}

// The page refreshes four times a second: a number being typed into "Scale"
// meanwhile is kept, and Return takes it.
TEST_F(RealTimeScalingWindow, TheRefreshLeavesAnEntryBeingTypedAlone) {
  setup::show_real_time_scale_setup();
  widgets::CDialogWindow* page = setup::real_time_scale_window();
  ASSERT_NE(page, nullptr);
  // The three rows of read-only carts come first, then "Scale".
  widgets::CNumericEdit* scale = nullptr;
  for (ui::Window* c : page->children()) {
    auto* e = dynamic_cast<widgets::CNumericEdit*>(c);
    if (e != nullptr && !e->is_read_only()) {
      scale = e;
      break;
    }
  }
  ASSERT_NE(scale, nullptr);
  ASSERT_TRUE(tavix::testing::give_focus(*scale));
  scale->SelectAllAndFocus();
  tavix::testing::type_text(*scale, "2.5");
  ui::process_events();
  setup::rt_refresh();
  tavix::testing::key_click(*scale, ui::kKeyReturn);
  ui::process_events();
  EXPECT_FLOAT_EQ(setup::scaling_state().sets[setup::kAdjustSet][7], 2.5f);
}

// "Off" ends following: flag 21 goes to 0 on the controller.
TEST_F(RealTimeScalingWindow, OffStopsFollowing) {
  setup::show_real_time_scale_setup();
  widgets::CDialogWindow* page = setup::real_time_scale_window();
  ASSERT_NE(page, nullptr);
  setup::realtime_scale_state().rt_kind = setup::kRtFollow;
  setup::realtime_scale_state().rt_follow = setup::kRtFollow;
  ctl.take();
  ASSERT_NO_FATAL_FAILURE(click(child_with_text(page, "Off")));
  const std::vector<std::string> sent = ctl.take();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), "flag 21 0");
  EXPECT_EQ(setup::realtime_scale_state().rt_kind, 0);
  EXPECT_EQ(setup::realtime_scale_state().rt_follow, 0);
}

}  // namespace
}  // namespace tavix
