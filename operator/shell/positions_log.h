#pragma once
// The positions log "posns.log" and the transport log "transport.log" in the
// home folder: an int32 axis count n, then n float32 axis positions in axis
// order. The poll rewrites the positions log while the axis links are
// healthy and an orderly shutdown deletes it, so one found at start-up
// means the last stop was not orderly.
//
// Runs on the operator program's window thread.

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace tavix::shell {

enum class PositionsLog { Positions, Transport };

std::filesystem::path positions_log_path(PositionsLog which);

// Writes the whole log through a temporary file (a crash never leaves half a
// log). False (logged) when it could not be written.
bool write_positions_log(std::span<const float> positions);
// Deletes a log: up to 3 tries 100 ms apart; logs the failure.
bool delete_positions_log(PositionsLog which = PositionsLog::Positions);

struct StoredPositions {
  bool opened = false;           // the file could be opened
  int open_error = 0;            // errno when it could not
  std::optional<int> count;      // the axis count, when it could be read
  std::vector<float> positions;  // the positions the file holds whole (at most `count`)
};
StoredPositions read_positions_log(PositionsLog which);

}  // namespace tavix::shell
