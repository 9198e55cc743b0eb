// The wrappers family by family against real controllers: a TCP controller
// on 127.0.0.1 (a Keldrun process behind it, its bytes recorded and compared
// with a checked-in transcript), a Keldrun process over its mailboxes, and
// the built-in core, which must give the same status and value.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "common/engine_error.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_status.h"
#include "operator/link/keldrun_process_test_support.h"
#include "operator/link/link_open.h"
#include "operator/link/link_test_support.h"
#include "root/builtin/controller_reset.h"
#include "root/core/state/controller_log.h"
#include "root/core/process/host_link.h"
#include "root/core/state/memory.h"
#include "root/core/state/run_vars.h"
#include "root/core/commands/system_start.h"
#include "root/hardware/host/board_host.h"
#include "root/keldrun/host_client.h"
#include "testing/temp_dir.h"
#include "testing/golden_file.h"

namespace tavix::link {
namespace {

using testing::hex;
using testing::TcpPeer;

// The value a step read back: its size, a checksum and its first bytes.
std::string digest(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  std::uint32_t sum = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) sum = (sum ^ b[i]) * 16777619u;
  char head[16];
  std::snprintf(head, sizeof head, "%08X", sum);
  return std::to_string(n) + ":" + head + ":" + hex(b, std::min<std::size_t>(n, 8));
}

struct Step {
  const char* name;
  std::function<u16(std::string& value)> run;
};

std::vector<Step> script() {
  std::vector<Step> s;
  // No board link: a controller told of Ethernet boards would wait for them.
  s.push_back({"set_hardware", [](std::string&) { return ctl_set_hardware(1, 3); }});
  s.push_back({"start_system", [](std::string&) { return ctl_start_system(2, 4); }});
  s.push_back({"get_run_state", [](std::string& v) {
                 i16 rs = -1;
                 const u16 st = ctl_get_run_state(&rs);
                 v = std::to_string(rs);
                 return st;
               }});
  s.push_back({"send_axis_data", [](std::string&) {
                 Axisdata a{};
                 a.display_scale = 2.5f;
                 std::memcpy(a.name.data(), "Track", 5);
                 return ctl_send_axis_data(1, &a);
               }});
  s.push_back({"get_axis_data", [](std::string& v) {
                 Axisdata a{};
                 const u16 st = ctl_get_axis_data(1, &a);
                 v = digest(&a, 16);
                 return st;
               }});
  s.push_back({"send_camera_data", [](std::string& v) {
                 Cameradata c{};
                 c.sync_window = 40;
                 c.on_phase = 2.0f;
                 const u16 st = ctl_send_camera_data(&c);
                 v = std::to_string(c.sync_window);
                 return st;
               }});
  s.push_back({"get_camera_data", [](std::string& v) {
                 Cameradata c{};
                 const u16 st = ctl_get_camera_data(&c);
                 v = std::to_string(c.sync_window) + "/" + std::to_string(c.on_phase);
                 return st;
               }});
  s.push_back({"set_safety_param", [](std::string&) { return ctl_set_safety_param(3, 1.5f); }});
  s.push_back({"set_flag", [](std::string&) { return ctl_set_flag(5, 1); }});
  s.push_back({"get_flag", [](std::string& v) {
                 i16 f = -1;
                 const u16 st = ctl_get_flag(5, &f);
                 v = std::to_string(f);
                 return st;
               }});
  s.push_back({"map_up_button", [](std::string&) { return ctl_map_up_button(2, 7); }});
  s.push_back({"show_display_text", [](std::string&) {
                 return ctl_show_display_text("0123456789012345678901234567890123456789");
               }});
  s.push_back({"nwd_sock_out", [](std::string&) { return ctl_nwd_sock_out(12, "ab", 2); }});
  s.push_back({"set_active_axes_0", [](std::string&) { return ctl_set_active_axes(0, nullptr); }});
  s.push_back({"set_active_axes_8", [](std::string&) {
                 const i16 flags[8] = {1, 1, 0, 1, 0, 0, 1, 1};
                 return ctl_set_active_axes(8, flags);
               }});
  // Before the run steps: the mimic state is set only while no run is active.
  s.push_back({"set_axis_mimic_state", [](std::string& v) {
                 const u16 st = ctl_set_axis_mimic_state(1, 3);
                 v = std::to_string(get_axis_mimic_state(1));
                 return st;
               }});
  s.push_back({"prepare_run", [](std::string&) { return ctl_prepare_run(1); }});
  s.push_back({"execute", [](std::string&) { return ctl_execute(); }});
  s.push_back({"stop_eof", [](std::string&) { return ctl_stop_eof(); }});
  s.push_back({"goto_start", [](std::string&) { return ctl_goto_start(0); }});
  s.push_back({"get_run_counter", [](std::string& v) {
                 float f = 0.0f;
                 const u16 st = ctl_get_run_counter(1, &f);
                 v = std::to_string(f);
                 return st;
               }});
  s.push_back({"move_axis_mode", [](std::string&) { return ctl_move_axis_mode(1, 2, 0.5f); }});
  s.push_back({"override_limits", [](std::string&) { return ctl_override_limits(3); }});
  s.push_back({"get_axis_state", [](std::string& v) {
                 i16 a = -1;
                 const u16 st = ctl_get_axis_state(0, 1, &a);
                 v = std::to_string(a);
                 return st;
               }});
  s.push_back({"print_trigger", [](std::string&) { return ctl_print_trigger(2); }});
  s.push_back({"get_axis_table", [](std::string& v) {
                 i32 t[8] = {};
                 const u16 st = ctl_get_axis_table(0, t, 8);
                 v = digest(t, sizeof t);
                 return st;
               }});
  s.push_back({"init_goto_xyz", [](std::string&) { return ctl_init_goto_xyz(0, 1); }});
  s.push_back({"get_mimic_insert_info", [](std::string& v) {
                 std::uint8_t b[kMimicInsertBytes] = {};
                 const u16 st = ctl_get_mimic_insert_info(b);
                 v = digest(b, sizeof b);
                 return st;
               }});
  s.push_back({"get_version", [](std::string&) { return ctl_get_version(); }});
  s.push_back({"out_of_range_arg", [](std::string&) { return ctl_map_stick(40, 1); }});
  return s;
}

// "name | status | value" for each step; `after` sees each step's status.
std::vector<std::string> run_script(const std::function<void(const char*, u16)>& after = {}) {
  std::vector<std::string> lines;
  for (const Step& step : script()) {
    std::string value;
    const u16 st = step.run(value);
    if (after) after(step.name, st);
    // A refusal for the run state is explained with a run-state request of
    // its own, whose status is then the last one.
    if ((st & 0xFF) != E_RUNSTATE) {
      EXPECT_EQ(ctl_last_status(), st & 0xFF) << step.name;
    }
    lines.push_back(std::string(step.name) + " | " + std::to_string(st) + " | " + value);
  }
  return lines;
}

const std::string kRequests = std::string(LINK_GOLDEN_DIR) + "/wrapper_requests.txt";

class RoadsTest : public testing::LinkTest {};

TEST_F(RoadsTest, TcpControllerTranscript) {
  tavix::testing::TempDir dir;
  std::string error;
  auto keldrun = root::KeldrunProcess::start(KELDRUN_PATH, (dir.path() / "mbx").string(), error);
  ASSERT_NE(keldrun, nullptr) << error;
  ASSERT_TRUE(keldrun->connect(5000, error)) << error;
  // The TCP controller hands each request to the Keldrun process and its
  // reply back, as a controller box would.
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> replies;
  TcpPeer peer([&](const std::vector<std::uint8_t>& req, net::TcpStream& c) {
    std::vector<std::uint8_t> reply;
    if (keldrun->send_pieces(req.data(), req.size()) && keldrun->read_reply(reply)) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        replies.push_back(reply);
      }
      c.send_all(reply.data(), reply.size(), 1000);
    }
  });
  connect(peer);
  std::size_t seen = 0;
  const std::vector<std::string> results = run_script([&](const char* name, u16 status) {
    std::lock_guard<std::mutex> lock(mutex);
    // A step of one request reports the status its reply carried.
    if (replies.size() == seen + 1) {
      EXPECT_EQ(status, replies.back()[3]) << name;
    }
    seen = replies.size();
  });
  std::vector<std::string> requests;
  for (const auto& r : peer.requests()) requests.push_back(hex(r.data(), r.size()));
  tavix::testing::expect_golden(requests, kRequests);
  // What the link decides itself, whatever the controller answers.
  EXPECT_EQ(results[5], "send_camera_data | 0 | 25");
  EXPECT_EQ(results.back(), "out_of_range_arg | 2 | ");
  keldrun->request_exit();
  EXPECT_EQ(keldrun->wait_exit(10000), 0);
}

// The same requests through a Keldrun process over its mailboxes and through
// the built-in core give the same status and value, step by step.
TEST_F(RoadsTest, KeldrunAndTheBuiltinCoreGiveTheSameResults) {
  tavix::testing::TempDir dir;
  const LinkSettings s = testing::keldrun_process_settings(dir.path(), KELDRUN_PATH);
  ASSERT_TRUE(link_open(s));
  ASSERT_NE(link_state().controller, nullptr);
  const std::vector<std::string> keldrun = run_script();

  // The process ends through its exit mailbox.
  ASSERT_NO_FATAL_FAILURE(testing::end_keldrun_process(s));

  builtin::reset_controller_process();
  hw::install_builtin_boards();  // as the operator program's built-in core has them
  LinkSettings b;
  b.controller_type = CT_NONE;
  ASSERT_TRUE(link_open(b));
  EXPECT_EQ(run_script(), keldrun);
  hw::install_board_set(nullptr);
}

}  // namespace
}  // namespace tavix::link
