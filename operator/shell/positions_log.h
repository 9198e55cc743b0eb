#pragma once
// The positions log "posns.log" in the home folder and the transport log
// "transport.log" in the working folder: an int32 axis count n, then n
// float32 axis positions in axis order. The poll rewrites the positions log
// while the axis links are healthy and an orderly shutdown deletes it, so one
// found at start-up means the last stop was not orderly. The transport log
// holds where the rig was sent for transport. The data log "TavixData.txt"
// in the home folder gets one text line per recorded or stored move.
//
// Runs on the operator program's window thread.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavix::shell {

enum class PositionsLog { Positions, Transport };

std::filesystem::path positions_log_path(PositionsLog which);

// Writes the whole log through a temporary file (a crash never leaves half a
// log). False (logged) when it could not be written.
bool write_positions_log(std::span<const float> positions);
// Writes "transport.log" from the axes' Transport settings (Zero At where
// Transport is blank), one per soft axis, at most 32. Does nothing (true)
// unless the rig has hardware or is network-direct.
bool write_transport_log();
// Deletes a log: up to 3 tries 100 ms apart; logs the failure.
bool delete_positions_log(PositionsLog which = PositionsLog::Positions);

struct StoredPositions {
  bool opened = false;           // the file could be opened
  int open_error = 0;            // errno when it could not
  std::optional<int> count;      // the axis count, when it could be read
  std::vector<float> positions;  // the positions the file holds whole (at most `count`)
};
StoredPositions read_positions_log(PositionsLog which);

enum MoveRecordKind : int { kMoveRecorded = 0, kMoveSaved = 1 };
// What a data log line names: the job, its start and end frames and the
// frames the recording used (a stored move's line names only the job).
struct MoveRecordLine {
  std::string job_name;
  float start_frame = 0;
  float end_frame = 0;
  float frames_used = 0;
};
// Appends the data log's line for a recorded or stored move, stamped with
// the local time; nothing when the file cannot be opened.
void log_move_record(int kind, const MoveRecordLine& line);

}  // namespace tavix::shell
