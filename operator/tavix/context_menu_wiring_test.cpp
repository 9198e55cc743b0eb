// The editor's right-click menu commands as the operator program installs
// them: the ones carried out change what they name, the others are shown
// greyed in the menus rather than doing nothing.

#include "operator/tavix/context_menu_wiring.h"

#include <gtest/gtest.h>

#include "operator/editing/context_menus.h"
#include "operator/editing/control_modes.h"
#include "operator/editing/editor_state.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/shell/command_map.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"

namespace tavix {
namespace {

// The commands go in after the resets because installing also stores the command_handled callback
// in the editor state. TearDown takes the commands out of the shared map, then resets that state
// again.
class ContextMenuCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    editing::reset_editor_state();
    jobs::reset_job_state();
    storage::main_settings() = storage::MainSettings{};
    install_context_menu_commands();
  }
  void TearDown() override {
    uninstall_context_menu_commands();
    editing::reset_editor_state();
  }
};

TEST_F(ContextMenuCommands, UnitsAndHoldMoveModeAreCarriedOut) {
  const shell::CommandMap& map = shell::main_commands();
  for (int unit = 0; unit < 5; ++unit) {
    ASSERT_TRUE(map.run(10121 + unit));
    EXPECT_EQ(storage::main_settings().MeasureType, unit);
    EXPECT_EQ(editing::editor_state().job.lens_units, unit);  // the menu's check mark follows
  }
  EXPECT_TRUE(jobs::job_state().modified);
  // The command is a toggle, so two runs lead from off to on and back.
  ASSERT_TRUE(map.run(10110));
  EXPECT_EQ(editing::hold_move_mode(), true);
  ASSERT_TRUE(map.run(10110));
  EXPECT_EQ(editing::hold_move_mode(), false);
}

TEST_F(ContextMenuCommands, LensModesAndUnitsGoToTheEngineTheJobAndTheEditorsCopy) {
  editing::context_axis().axis = -1;  // no axis record to send
  engine::reset_move_state(4);
  struct Case {
    int command, flag, mode;
  };
  // A focus mode is looked up in a table, not counted from the command: 10014 is the third focus
  // command but gives mode 1, and 10013 gives mode 2. Zoom 10018 is three past 10015 and gives
  // mode 3.
  for (const Case c : {Case{10021, 24, 1}, Case{10020, 24, 0}, Case{10014, 1, 1}, Case{10013, 1, 2},
                       Case{10018, 23, 3}, Case{10026, 28, 1}, Case{10025, 28, 0}}) {
    SCOPED_TRACE(c.command);
    // Cleared for each case, so that one case's change cannot pass for the next one's.
    jobs::job_state().modified = false;
    // No case uses mode 7. A flag that already held the wanted mode would count as unchanged, and
    // neither the editor's copy nor the modified mark would be touched.
    storage::settings_state().config.jobflags.flags[static_cast<std::size_t>(c.flag)] = 7;
    ASSERT_TRUE(shell::main_commands().run(c.command));
    EXPECT_EQ(engine::move_state().jobflags[static_cast<std::size_t>(c.flag)], c.mode);
    EXPECT_EQ(storage::settings_state().config.jobflags.flags[static_cast<std::size_t>(c.flag)], c.mode);
    EXPECT_EQ(editing::control_mode_state().value[static_cast<std::size_t>(c.flag)], c.mode);
    EXPECT_TRUE(jobs::job_state().modified);
  }
  engine::reset_move_state();
}

TEST_F(ContextMenuCommands, ItemsWithoutAHandlerAreGreyedAndTheRestAreNot) {
  const auto& handled = editing::editor_state().links.command_handled;
  ASSERT_TRUE(handled);
  // Includes both ends of several command ranges, such as 10121 and 10125 for the distance units,
  // so a range registered one short would show.
  for (int id : {10007, 10008, 10009, 10012, 10019, 10021, 10026, 10030, 10039, 10040, 10041, 10110, 10121, 10125}) {
    EXPECT_TRUE(handled(id)) << id;
  }
  uninstall_context_menu_commands();
  EXPECT_FALSE(shell::main_commands().handles(10121));
  EXPECT_FALSE(shell::main_commands().handles(10040));
  // Puts the commands back so that TearDown finds the map as SetUp left it.
  install_context_menu_commands();
}

}  // namespace
}  // namespace tavix
