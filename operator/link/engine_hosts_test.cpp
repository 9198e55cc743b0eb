// The move engine's hosts as the controller link fills them: the rig the
// engine keeps its large-angle references in, and the go-to limits window
// of run preparation.

#include <gtest/gtest.h>

#include "operator/link/engine_host_link.h"
#include "operator/link/job_host.h"
#include "operator/link/link_state.h"
#include "operator/link/link_test_support.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/move_state.h"

namespace tavix::link {
namespace {

using EngineHostsTest = testing::LinkTest;

TEST_F(EngineHostsTest, TheRigTheEngineReadsIsTheOneItWritesItsReferencesInto) {
  LinkEngineHost h;
  EXPECT_EQ(h.writable_rig(), nullptr);  // no rig set up
  Rigdata rig;
  h.rig_source = [&rig] { return &rig; };
  EXPECT_EQ(h.writable_rig(), &rig);
  EXPECT_EQ(h.rig_record(), &rig);
}

TEST_F(EngineHostsTest, AGotoPastALimitShowsItsWindowAndTheRunIsPreparedForItsAnswer) {
  LinkJobHost h;
  EXPECT_TRUE(h.show_goto_limits_dialog());
  EXPECT_EQ(host.events, std::vector<std::string>{"goto-limits"});
}

// A recalculation drops the mimic moves it rebuilds and keeps the ones the
// controller holds as stored (state 3) or, unless a run takes every one,
// learnt (states 1 and 2).
TEST_F(EngineHostsTest, MimicMovesGoOrStayByTheControllersMimicState) {
  LinkEngineHost eh;
  engine::EngineHost* before = engine::set_engine_host(&eh);
  LinkJobHost h;
  engine::MoveState& m = engine::move_state();
  const int saved_axes = m.naxes;
  m.naxes = 3;
  const std::int16_t states[3] = {0, 1, 3};
  auto fill = [&] {
    for (int a = 0; a < 3; ++a) {
      link_state().axis_mimic[static_cast<std::size_t>(a)] = states[a];
      m.curves.mimic[static_cast<std::size_t>(a)] = root::cseg_new(0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    }
  };
  auto kept = [&] {
    std::string k;
    for (std::size_t a = 0; a < 3; ++a) k += m.curves.mimic[a] ? '1' : '0';
    return k;
  };
  fill();
  h.mimic_delete();
  EXPECT_EQ(kept(), "011");
  fill();
  h.mimicdelete(1);
  EXPECT_EQ(kept(), "001");
  for (auto& c : m.curves.mimic) c.reset();
  for (auto& s : link_state().axis_mimic) s = 0;
  m.naxes = saved_axes;
  engine::set_engine_host(before);
}

}  // namespace
}  // namespace tavix::link
