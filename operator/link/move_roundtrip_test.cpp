// A whole move downloaded to a Keldrun process and to the controller core
// built into this program, its curves read back page by page and compared
// segment for segment with what was sent; curves of 255, 256 and 510
// segments straddle the block boundaries.

#include <gtest/gtest.h>

#include "common/host_packet.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/curve_transfer.h"
#include "operator/link/keldrun_process_test_support.h"
#include "operator/link/link_open.h"
#include "operator/link/link_test_support.h"
#include "operator/link/move_download.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/config_keys.h"
#include "root/core/state/controller_log.h"
#include "root/core/commands/curve_transfer.h"
#include "root/core/commands/dispatcher.h"
#include "root/core/commands/downloads.h"
#include "root/core/process/host_link.h"
#include "root/core/state/memory.h"
#include "root/core/state/run_vars.h"
#include "root/core/commands/system_start.h"
#include "root/curves/curve_blocks.h"
#include "root/curves/curve_memory.h"
#include "testing/temp_dir.h"

namespace tavix::link {
namespace {

constexpr int kAxes = 3;
constexpr int kSegments[kAxes] = {255, 256, 510};

// n segments over the move clock, coefficients that name axis and segment.
root::CsegChain make_curve(int axis, int n) {
  root::CsegChain head;
  root::cseg* prev = nullptr;
  for (int i = 0; i < n; ++i) {
    root::CsegChain one = root::cseg_alloc();
    root::cseg* s = one.get();
    s->start = static_cast<float>(i) / static_cast<float>(n);
    s->end = static_cast<float>(i + 1) / static_cast<float>(n);
    for (int c = 0; c < 6; ++c) s->coef[c] = static_cast<float>(axis * 1000 + i) + 0.125f * static_cast<float>(c);
    if (prev) {
      prev->next = one.release();
      s->prev = prev;
    } else {
      head = std::move(one);
    }
    prev = s;
  }
  return head;
}

class MoveRoundTrip : public testing::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    reset_curve_lists();
    reset_download_options();
    storage::main_settings() = storage::MainSettings{};
    engine::reset_move_state(kAxes);
    for (int a = 0; a < kAxes; ++a) {
      engine::move_state().curves.fitted[static_cast<std::size_t>(a)] = make_curve(a, kSegments[a]);
      // Played from a recorded move: its mimic curve goes with the download
      // and comes back through the controller's paged upload.
      engine::move_state().curves.mimic[static_cast<std::size_t>(a)] = make_curve(a + 10, kSegments[a]);
      link_state().axis_mimic[static_cast<std::size_t>(a)] = 3;
    }
  }
  void TearDown() override {
    reset_curve_lists();
    LinkTest::TearDown();
  }
  static void reset_core() {
    root::host_link().reset();
    root::msgring().reset();
    root::run_vars().reset();
    // The system tables keep their start count: the core sizes its axis
    // tables when it sees a new start.
    root::memory_account().reset();
    root::core_state().reset();
    root::curve_store().reset();
  }
  // Each axis's mimic curve read back page by page equals what was sent.
  static void expect_read_back() {
    for (int a = 0; a < kAxes; ++a) {
      root::CsegChain got;
      ASSERT_EQ(ctl_get_curve_segments(LIST_AXIS_MIMIC, a, got), 0) << a;
      EXPECT_EQ(root::encode_curve(got.get()),
                root::encode_curve(engine::move_state().curves.mimic[static_cast<std::size_t>(a)].get()))
          << "axis " << a;
    }
  }
};

TEST_F(MoveRoundTrip, KeldrunTakesTheWholeMoveAndGivesItBackPageByPage) {
  tavix::testing::TempDir dir;
  const LinkSettings s = testing::keldrun_process_settings(dir.path(), KELDRUN_PATH);
  ASSERT_TRUE(link_open(s));
  ASSERT_EQ(ctl_start_system(0, kAxes), 0);
  EXPECT_EQ(ctl_download_move(0), 0);
  expect_read_back();

  ASSERT_NO_FATAL_FAILURE(testing::end_keldrun_process(s));
}

TEST_F(MoveRoundTrip, TheBuiltinCoreHoldsEveryCurveAsSent) {
  reset_core();
  LinkSettings s;
  s.controller_type = CT_NONE;
  ASSERT_TRUE(link_open(s));
  ASSERT_EQ(ctl_start_system(0, kAxes), 0);
  EXPECT_EQ(ctl_download_move(0), 0);
  expect_read_back();
  for (int a = 0; a < kAxes; ++a) {
    EXPECT_EQ(root::encode_curve(root::core_state().plan.movecurve[static_cast<std::size_t>(a)].get()),
              root::encode_curve(engine::move_state().curves.fitted[static_cast<std::size_t>(a)].get()))
        << "axis " << a;
  }
}

// The core's curve memory runs out at axis 1's curve: a whole block of 255
// segments is asked for once per block, and the second such block is axis 1's.
int g_full_blocks = 0;
void* failing_allocate(std::size_t bytes) {
  if (bytes == 255 * sizeof(root::cseg) && ++g_full_blocks == 2) return nullptr;
  return std::calloc(1, bytes);
}
void plain_release(void* p) { std::free(p); }

TEST_F(MoveRoundTrip, AnAxisCurveTheCoreCannotHoldStopsTheCurvesAndIsShown) {
  reset_core();
  LinkSettings s;
  s.controller_type = CT_NONE;
  ASSERT_TRUE(link_open(s));
  ASSERT_EQ(ctl_start_system(0, kAxes), 0);
  root::CurveHooks hooks;
  hooks.allocate = failing_allocate;
  hooks.release = plain_release;
  const root::CurveHooks before = root::set_curve_hooks(hooks);
  g_full_blocks = 0;
  const std::uint16_t status = ctl_download_move(0);
  root::set_curve_hooks(before);
  // The curve's failure is shown; the answer is the last send's (the move
  // record going back, which the core took).
  const std::uint16_t first = 1;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(host.events, (std::vector<std::string>{"error:Move failed to download code " + std::to_string(first) +
                                                   ".\n Check output file for details \n"}));
  EXPECT_NE(root::core_state().plan.movecurve[0].get(), nullptr);
  EXPECT_EQ(root::core_state().plan.movecurve[static_cast<std::size_t>(2)].get(), nullptr);  // the curves stopped at axis 1
}

}  // namespace
}  // namespace tavix::link
