#pragma once
// The whole-move download of run preparation, in its fixed order: rig
// record, trigger tables, empty mimic lists, move record, then (unless the
// move is already on the controller) active axes, every axis curve, the
// mimic curves, the target-tracking and notional curves, bezier paths, the
// curve-building command, the rig record again and the map tables; last the
// move record once more, whose reply carries the controller's planned timing.
//
// Window thread only.

#include <array>
#include <cstdint>
#include <functional>

#include "common/rigdata.h"

namespace tavix::link {

// Host options the download reads besides the move engine and the settings.
struct DownloadOptions {
  int bezier_paths = 0;                       // 1: send the six bezier paths (a faired move always does)
  bool map_tables = false;                    // send the three map tables
  std::array<std::uint8_t, 192> tables{};     // target-tracking and Cartesian map tables
  // The rig record of the settings, which takes back a multi-head rig's head
  // tables when the run's record is sent (null: none).
  std::function<Rigdata*()> settings_rig;
  // A robot held to its slow speed fires no triggers while this answers
  // true (the robot panel's "No Triggers when Slow"); unset: true.
  std::function<bool()> robot_no_triggers_when_slow;
};
DownloadOptions& download_options();
void reset_download_options();

// Sends a rig record; a multi-head rig's (model 9) two head tables of 8
// words go back into the settings' rig record, entry by entry, except -1.
std::uint16_t ctl_send_rig_record(const Rigdata& rig);

// Sends trigger n (0..10) from its settings record.
std::uint16_t ctl_send_trigger_settings(int n);

// Downloads the move (argument unused). Returns the first failing status
// of the download, else the status of the last move-record send.
std::uint16_t ctl_download_move(int arg);

}  // namespace tavix::link
