// Run preparation against the controller core built into the operator
// program: the job host's controller calls become the core's own host
// commands, run in-process through its dispatcher, as the link does when no
// controller is configured.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/host_packet.h"
#include "common/param_kind.h"
#include "operator/moveengine/runjob.h"
#include "operator/moveengine/runjob_test_host.h"
#include "platform/rtk/console.h"
#include "root/builtin/controller_reset.h"
#include "root/core/state/controller_log.h"
#include "root/core/commands/dispatcher.h"
#include "root/core/commands/downloads.h"
#include "root/core/process/host_link.h"
#include "root/core/state/memory.h"
#include "root/core/state/run_vars.h"
#include "root/core/commands/system_start.h"
#include "root/curves/curve_blocks.h"

namespace tavix::engine {
namespace {

// The narrow adapter: each controller call of run preparation sent as the
// host commands it stands for, answered by the core's handlers.
class CoreRunHost : public RecordingRunHost {
 public:
  std::uint16_t ctl_download_move(int arg) override {
    calls.push_back("download " + std::to_string(arg));
    const Rigdata& rig = move_state().runprep.rig;
    std::uint16_t s = send_block(CMD_SET_RIG_DATA, 0, rig.words.data(), Rigdata::kSize);
    for (int a = 0; s == 0 && a < move_state().naxes; ++a) {
      const std::vector<std::uint8_t> curve =
          root::encode_curve(move_state().curves.fitted[static_cast<std::size_t>(a)].get());
      for (const auto block : root::split_curve_blocks(curve)) {
        s = send_block(CMD_SET_AXIS_CURVES, a, block.data(), block.size());
        if (s != 0) break;
      }
    }
    if (s == 0) s = send_block(CMD_SET_MOVE_DATA, 0, job_state().record.b.data(), job_state().record.b.size());
    return s;
  }
  std::uint16_t ctl_get_pre_post_curves() override {
    calls.emplace_back("rolls");
    std::uint16_t s = send_block(CMD_GET_PREROLL_CURVES, 0, nullptr, 0);
    if (s == 0) s = send_block(CMD_GET_POSTROLL_CURVES, 0, nullptr, 0);
    return s;
  }
  std::uint16_t ctl_prepare_run(std::int16_t runmode) override {
    calls.push_back("prepare " + std::to_string(runmode));
    root::HostLinkState& st = root::host_link();
    root::hostcommand(st, CMD_PREPARE_RUN, runmode, static_cast<int>(ParamKind::None), 0);
    return static_cast<std::uint16_t>(st.replystatus);
  }

 private:
  static std::uint16_t send_block(int command, int sub, const void* data, std::size_t len) {
    root::HostLinkState& st = root::host_link();
    if (len > 0) std::memcpy(st.blockptr, data, len);
    root::hostcommand(st, command, sub, static_cast<int>(ParamKind::Block), static_cast<int>(len));
    return static_cast<std::uint16_t>(st.replystatus);
  }
};

class RunjobCoreTest : public RunjobFixture<CoreRunHost> {
 protected:
  void SetUp() override {
    RunjobFixture::SetUp();
    builtin::reset_controller_process();
    rtk::set_console_sink([this](std::string_view s) { console_ += s; });
    host.rig.set_i32(rig::kAxisRoll, -1);
    host.rig.set_i32(rig::kAxisLift, 4);
    // The hardware start: the core sizes its axis tables for the move's axes.
    root::HostLinkState& st = root::host_link();
    st.param_i32 = move_state().naxes;
    root::hostcommand(st, CMD_START_SYSTEM, 1, static_cast<int>(ParamKind::Int32), 4);
    ASSERT_EQ(st.replystatus, 0);
  }
  void TearDown() override {
    rtk::set_console_sink({});
    RunjobFixture::TearDown();
  }
  // What the core answers a whole move download with: 0 once it takes move
  // records, "not supported" until then.
  static std::uint16_t download_answer() {
    for (const int cmd : {int(CMD_SET_AXIS_CURVES), int(CMD_SET_MOVE_DATA)}) {
      const root::CommandEntry* e = root::find_command(cmd);
      if (e == nullptr || e->handler == nullptr) return 7;
    }
    return 0;
  }
  std::string console_;
};

TEST_F(RunjobCoreTest, ARunThatBreaksALimitReachesNothingOfTheCore) {
  host.axes[0].max_limit = 50.0f;
  EXPECT_EQ(runjob(0), 18);
  EXPECT_EQ(run.calls, (std::vector<std::string>{"mimicdelete 1"}));
  EXPECT_EQ(root::core_state().rec.rig.i32(rig::kAxisLift), 0);  // no rig record arrived
}

TEST_F(RunjobCoreTest, ABrowseThatBreaksALimitStillDownloads) {
  host.axes[0].max_limit = 50.0f;
  const std::uint16_t expect = download_answer() == 0 ? 18 : download_answer();
  EXPECT_EQ(runjob(1), expect);
  ASSERT_GE(run.calls.size(), 2u);
  EXPECT_EQ(run.calls[1], "download 0");
  // The core holds the rig record of the prepared run.
  EXPECT_EQ(root::core_state().rec.rig.i32(rig::kAxisLift), 4);
  EXPECT_EQ(root::core_state().rec.rig.i32(rig::kAxisRoll), -1);
  if (download_answer() == 0) {
    EXPECT_EQ(run.calls.back(), "prepare 1");
  }
}

TEST_F(RunjobCoreTest, AnEmptyRunRangeKeepsTheMimicMoves) {
  MoveState& m = move_state();
  EXPECT_EQ(runjob(0), download_answer());
  m.curves.mimic[0] = root::cseg_new(0.0f, 1.0f, 5.0f, 0.0f, 0.0f, 0.0f);
  job_state().movestart = job_state().moveend = 0.4f;
  run.calls.clear();
  (void)runjob(0);
  EXPECT_FALSE(m.curves.mimic[0].empty());
  ASSERT_FALSE(run.calls.empty());
  EXPECT_EQ(run.calls.front(), "download 0");
  EXPECT_EQ(root::core_state().rec.rig.i32(rig::kAxisLift), 4);
}

}  // namespace
}  // namespace tavix::engine
