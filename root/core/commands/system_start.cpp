#include "root/core/commands/system_start.h"

#include "common/engine_error.h"
#include "root/core/state/controller_log.h"
#include "root/core/state/host_cells.h"
#include "root/core/state/run_vars.h"

namespace tavix::root {

namespace {
SystemTables g_tables;
}  // namespace

void SystemTables::reset() {
  naxes = 0;
  nboards = 0;
  starts = 0;
  hhb_ramp = CsegChain();
}

SystemTables& system_tables() { return g_tables; }

std::int16_t startsystem(int boards, std::int32_t axes_word) {
  // The counts size every per-axis and per-board table that later code
  // indexes, so they are checked before anything is touched.
  if (!run_state_idle()) return E_RUNSTATE;
  const int naxes = static_cast<std::int16_t>(axes_word & 0xFFFF);
  if (boards < 0 || boards > kMaxBoards || naxes < 0 || naxes > kMaxAxes) {
    logmsg("R: Start system refused: %d boards and %d axes (at most %d and %d)\n", boards, naxes, kMaxBoards,
           kMaxAxes);
    return E_EXTENT;
  }
  SystemTables& t = g_tables;
  t.naxes = naxes;
  t.nboards = boards;
  ++t.starts;
  HostLinkState& link = host_link();
  link.rx_status_text.fill('\0');
  link.tx_status_text.fill('\0');
  t.hhb_ramp = cseg_append(0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
  logmsg("R: Starting system with %d board and %d axes \n", boards, naxes);
  run_vars().r_runstate.store(R_STOP);
  link.replystatus = 0;
  return 0;
}

}  // namespace tavix::root
