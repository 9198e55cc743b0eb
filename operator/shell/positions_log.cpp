/*
 * Keeps binary logs of axis positions and appends text lines about moves. Both binary writers
 * gather floats and pass them to write_log, which stores a count and then the raw float bits, low
 * byte first; read_positions_log undoes exactly that layout, so the two must change together.
 * positions_log_path alone picks the file, which keeps writing, reading and deleting on the same
 * path.
 */
#include "operator/shell/positions_log.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/blank.h"
#include "common/le_bytes.h"
#include "common/log.h"
#include "operator/shell/axis_tables.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/paths.h"
#include "operator/storage/config_keys.h"

namespace tavix::shell {

namespace {
// Counts beyond this are not a log this program wrote.
constexpr std::int32_t kMaxLoggedAxes = 4096;
// The system's axis limit.
constexpr std::size_t kMaxTransportAxes = 32;
}  // namespace

std::filesystem::path positions_log_path(PositionsLog which) {
  // The transport log goes by its bare name: it belongs to the folder the
  // program runs in, wherever the home folder is.
  if (which == PositionsLog::Transport) return "transport.log";
  return std::filesystem::path(storage::home_folder()) / "posns.log";
}

namespace {

// The count takes four bytes and each axis four more, so three axes make 16 bytes. An empty span
// still gives a valid log with count 0.
bool write_log(PositionsLog which, std::span<const float> positions) {
  std::vector<std::uint8_t> bytes(4 + 4 * positions.size());
  store_u32le(bytes.data(), static_cast<std::uint32_t>(positions.size()));
  for (std::size_t i = 0; i < positions.size(); ++i) {
    std::uint32_t w = 0;
    std::memcpy(&w, &positions[i], 4);
    store_u32le(bytes.data() + 4 + 4 * i, w);
  }
  const auto path = positions_log_path(which);
  if (std::error_code ec = storage::write_file_atomic(path, bytes)) {
    log_error("Could not write the positions log %s: %s\n", path.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

}  // namespace

bool write_positions_log(std::span<const float> positions) { return write_log(PositionsLog::Positions, positions); }

bool write_transport_log() {
  const storage::MainSettings& cfg = storage::main_settings();
  if (cfg.Hardware == 0 && cfg.NetworkDirect == 0) return true;
  const auto& records = axis_tables().records;
  // A negative SoftAxes is raised to 0 before the cast, which would otherwise turn it into a huge
  // size. Five records with SoftAxes 3 give three values.
  const std::size_t n =
      std::min({records.size(), static_cast<std::size_t>(std::max(cfg.SoftAxes, 0)), kMaxTransportAxes});
  std::vector<float> values(n);
  for (std::size_t a = 0; a < n; ++a)
    values[a] = is_blank_value(records[a].transport) ? records[a].zero_at : records[a].transport;
  return write_log(PositionsLog::Transport, values);
}

void log_move_record(int kind, const MoveRecordLine& line) {
  const std::time_t now = std::time(nullptr);
  char stamp[64] = "";
  // The C library's 24-character form and its newline, in the C locale.
  if (std::tm tm{}; localtime_r(&now, &tm) != nullptr) std::strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y\n", &tm);
  const std::string path = storage::home_folder() + "TavixData.txt";
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (f == nullptr) return;
  if (kind == kMoveRecorded) {
    // The casts drop the fraction, so frame 10.9 prints as 10. The format has no newline of its
    // own because stamp brings one.
    std::fprintf(f, "Recorded move %s from frame %d to frame %d frames used %d at %s", line.job_name.c_str(),
                 static_cast<int>(line.start_frame), static_cast<int>(line.end_frame),
                 static_cast<int>(line.frames_used), stamp);
  } else {
    std::fprintf(f, "Save move %s on disk at %s", line.job_name.c_str(), stamp);
  }
  std::fclose(f);
}

bool delete_positions_log(PositionsLog which) {
  const auto path = positions_log_path(which);
  std::error_code ec;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // For a file that is not there, remove returns false with ec clear, so an absent log counts as
    // deleted. Only a real error leads to another try.
    if (std::filesystem::remove(path, ec) || !ec) return true;
  }
  log_error("Failed to delete the positions log file %d %s\n", ec.value(), ec.message().c_str());
  return false;
}

StoredPositions read_positions_log(PositionsLog which) {
  StoredPositions out;
  std::FILE* f = std::fopen(positions_log_path(which).c_str(), "rb");
  if (f == nullptr) {
    out.open_error = errno;
    return out;
  }
  out.opened = true;
  std::uint8_t word[4];
  if (std::fread(word, 1, 4, f) == 4) {
    const auto n = static_cast<std::int32_t>(load_u32le(word));
    // A count outside the range leaves out.count unset while out.opened is true, which tells a bad
    // header from a missing file.
    if (n >= 0 && n <= kMaxLoggedAxes) {
      out.count = n;
      // A file cut short ends the loop early: a count of 5 followed by two whole floats gives
      // count 5 and two positions, so callers must check the vector's size before indexing by
      // axis.
      for (std::int32_t i = 0; i < n && std::fread(word, 1, 4, f) == 4; ++i) {
        const std::uint32_t w = load_u32le(word);
        float v = 0;
        std::memcpy(&v, &w, 4);
        out.positions.push_back(v);
      }
    }
  }
  std::fclose(f);
  return out;
}

}  // namespace tavix::shell
