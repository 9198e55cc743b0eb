#include "operator/shell/positions_log.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/le_bytes.h"
#include "common/log.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/paths.h"

namespace tavix::shell {

namespace {
// Counts beyond this are not a log this program wrote.
constexpr std::int32_t kMaxLoggedAxes = 4096;
}  // namespace

std::filesystem::path positions_log_path(PositionsLog which) {
  return std::filesystem::path(storage::home_folder()) /
         (which == PositionsLog::Positions ? "posns.log" : "transport.log");
}

bool write_positions_log(std::span<const float> positions) {
  std::vector<std::uint8_t> bytes(4 + 4 * positions.size());
  store_u32le(bytes.data(), static_cast<std::uint32_t>(positions.size()));
  for (std::size_t i = 0; i < positions.size(); ++i) {
    std::uint32_t w = 0;
    std::memcpy(&w, &positions[i], 4);
    store_u32le(bytes.data() + 4 + 4 * i, w);
  }
  const auto path = positions_log_path(PositionsLog::Positions);
  if (std::error_code ec = storage::write_file_atomic(path, bytes)) {
    log_error("Could not write the positions log %s: %s\n", path.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

bool delete_positions_log(PositionsLog which) {
  const auto path = positions_log_path(which);
  std::error_code ec;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
    if (n >= 0 && n <= kMaxLoggedAxes) {
      out.count = n;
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
