#pragma once
// A transcript compared with its checked-in copy, line by line. With
// TAVIX_UPDATE_GOLDEN=1 in the environment the copy is written afresh
// instead (and nothing is compared).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tavix::testing {

// The lines of the file at `path` (none when it cannot be read).
inline std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

inline void expect_golden(const std::vector<std::string>& lines, const std::string& path) {
  if (const char* u = std::getenv("TAVIX_UPDATE_GOLDEN"); u != nullptr && *u == '1') {
    std::ofstream out(path);
    for (const auto& l : lines) out << l << "\n";
    return;
  }
  const std::vector<std::string> want = read_lines(path);
  ASSERT_FALSE(want.empty()) << "missing transcript " << path;
  EXPECT_EQ(lines, want);
}

}  // namespace tavix::testing
