#pragma once
// Test fixture of the run bar and status block tests: the editor fixture
// with the bar's tables, actions and state, the status block and the menu
// state started and left clean, and the camera an axis.

#include "operator/editing/editor_test_support.h"
#include "operator/editing/run_bar.h"
#include "operator/editing/run_bar_actions.h"
#include "operator/editing/run_bar_table.h"
#include "operator/editing/status_block.h"
#include "operator/shell/menu_state.h"

namespace tavix::editing {

class RunBarTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    reset_bar();
    storage::main_settings().CamInternal = true;
  }
  void TearDown() override {
    EditorTest::TearDown();
    reset_bar();
  }
  static void reset_bar() {
    reset_run_bar_tables();
    reset_run_bar_actions();
    reset_run_bar_state();
    reset_status_block_state();
    shell::reset_menu_state();
  }
  static bool visible(const ui::Window& w) { return w.created() && w.shown(); }
};

}  // namespace tavix::editing
