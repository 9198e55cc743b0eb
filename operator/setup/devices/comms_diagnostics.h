#pragma once
// The "Diagnose Axis Board Communication" window: per axis board, the
// packets exchanged with the controller and the failed and check-failed
// packets each way, with an error rate; while testing is on the window maps
// itself when errors appear and unmaps itself after three clean updates.
//
// Window thread only (the main window's poll drives the updates).

#include <array>
#include <cstdint>
#include <string>

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

inline constexpr int kLinkStatsBytes = 288;
inline constexpr int kLinkStatBoards = 16;
// Updates come every this many polls of the main window.
inline constexpr int kCommsPollsPerUpdate = 22;

enum CommsShowMode : int { kShowAnyError = 0, kShowAboveLevel = 1, kShowAlways = 2 };

struct CommsDiagnostics {
  bool on = false;  // testing on: from the window's build to its Exit
  int show_mode = kShowAnyError;
  int error_level = 3;
  int clean_updates = 0;
  int board_count = kLinkStatBoards;
  int polls = 0;
  std::array<std::uint8_t, kLinkStatsBytes> stats{};
  std::array<float, kLinkStatBoards> rate{};
};
CommsDiagnostics& comms_diagnostics();
void reset_comms_diagnostics();

void show_comms_diagnostics();
// One update from the block in comms_diagnostics().stats.
void update_comms_diagnostics();
void close_comms_diagnostics();
// The poll's step: every 22nd poll while testing is on, the counters are
// fetched and, when that worked, shown.
void comms_diagnostics_poll();

widgets::CDialogWindow* comms_diagnostics_window();
// The text of a board's row (column 0 the label, 1..6 Total .. Rate), or "".
std::string comms_cell(int board, int column);

}  // namespace tavix::setup
