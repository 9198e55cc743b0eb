// The move engine's hosts as the controller link fills them: the rig the
// engine keeps its large-angle references in, and the go-to limits window
// of run preparation.

#include <gtest/gtest.h>

#include "operator/link/engine_host_link.h"
#include "operator/link/job_host.h"
#include "operator/link/link_test_support.h"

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

}  // namespace
}  // namespace tavix::link
