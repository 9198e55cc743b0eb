#pragma once
// Starting the controller's system (command 10): the board and axis counts,
// the cleared link texts, the hand-held box's ramp curve, run state 1.

#include <cstdint>

#include "root/core/state/run_vars_core.h"
#include "root/curves/cseg.h"

namespace tavix::root {

struct SystemTables {
  int naxes = 0;
  int nboards = 0;
  int starts = 0;         // how many times the system was started
  CsegChain hhb_ramp;     // 0 to 1 over time 0 to 1, for the hand-held box

  void reset();
};

SystemTables& system_tables();

// boards = the request's small argument, axes_word = its int32 (low 16 bits:
// the axis count). Refused with 10 outside run states 0 to 2 and with 2 for a
// board or axis count beyond the configuration's limits; else 0.
std::int16_t startsystem(int boards, std::int32_t axes_word);

}  // namespace tavix::root
