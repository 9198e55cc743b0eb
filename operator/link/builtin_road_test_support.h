#pragma once
// Test helpers for a link to the controller core built into this program: a
// core started clean (every part of it reset, so nothing is left from an
// earlier test in the process), its dummy boards, the core's files in a
// test's folder and the link opened to it; and its end. Call the open as
// ASSERT_NO_FATAL_FAILURE(open_builtin_road(folder)).

#include <gtest/gtest.h>

#include <filesystem>

#include "operator/link/builtin_core.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/link_open.h"
#include "operator/link/link_state.h"
#include "root/builtin/builtin_core.h"
#include "root/core/testing/core_reset_test_support.h"
#include "root/hardware/host/board_host.h"

namespace tavix::link::testing {

inline void open_builtin_road(const std::filesystem::path& folder) {
  root::testing::reset_whole_core();
  hw::install_builtin_boards();
  builtin::install_builtin_core(folder.string());
  set_builtin_started([] { builtin::builtin_core_started(); });
  LinkSettings s;
  s.controller_type = CT_NONE;
  ASSERT_TRUE(link_open(s));
}

// Stops the rig and ends the core and its boards.
inline void close_builtin_road() {
  (void)ctl_stop();
  set_builtin_started({});
  builtin::stop_builtin_core();
  hw::install_board_set(nullptr);
}

}  // namespace tavix::link::testing
