#pragma once
// Test helper: every part of the controller core started clean, as a new
// process has it, for tests that run the core in-process after other tests.

#include "root/core/state/controller_log.h"
#include "root/core/commands/curve_transfer.h"
#include "root/core/commands/downloads.h"
#include "root/core/process/host_link.h"
#include "root/core/state/memory.h"
#include "root/core/commands/run_commands.h"
#include "root/core/state/run_vars.h"
#include "root/core/process/shell.h"
#include "root/core/commands/system_start.h"
#include "root/core/tick/triggers.h"

namespace tavix::root::testing {

inline void reset_whole_core() {
  host_link().reset();
  msgring().reset();
  run_vars().reset();
  system_tables().reset();
  memory_account().reset();
  core_state().reset();
  curve_store().reset();
  command_state().reset();
  shell().reset();
  trigger_state().reset();
}

}  // namespace tavix::root::testing
