#pragma once
// Test fixture for the curve code: counts every segment allocation and free
// (a test fails if a chain leaks), can run out of memory after a set number
// of allocations, and keeps the log lines written.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "root/curves/curve_memory.h"

namespace tavix::root::testing {

struct CurveTestState {
  int live = 0;            // allocations not yet freed
  int allocations = 0;     // allocations made
  int fail_after = -1;     // allocations allowed before running out; -1 never
  std::vector<std::string> lines;
};

inline CurveTestState& curve_test_state() {
  static CurveTestState s;
  return s;
}

class CurveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    curve_test_state() = CurveTestState{};
    CurveHooks h;
    h.allocate = [](std::size_t bytes) -> void* {
      CurveTestState& st = curve_test_state();
      if (st.fail_after >= 0 && st.allocations >= st.fail_after) return nullptr;
      ++st.allocations;
      ++st.live;
      return std::calloc(1, bytes);
    };
    h.release = [](void* p) {
      --curve_test_state().live;
      std::free(p);
    };
    h.log_line = [](const char* line) { curve_test_state().lines.emplace_back(line); };
    set_curve_hooks(h);
  }
  void TearDown() override {
    reset_curve_hooks();
    EXPECT_EQ(curve_test_state().live, 0) << "curve memory leaked or freed twice";
  }
  // Allows `n` more allocations, then reports exhaustion.
  void run_out_after(int n) { curve_test_state().fail_after = curve_test_state().allocations + n; }
  void plenty_of_memory() { curve_test_state().fail_after = -1; }
  const std::vector<std::string>& lines() const { return curve_test_state().lines; }
  void clear_lines() { curve_test_state().lines.clear(); }
  int live() const { return curve_test_state().live; }
};

}  // namespace tavix::root::testing
