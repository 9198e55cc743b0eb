#pragma once
// Shared fixture of the move engine's tests: a clean move of six axes with a
// test host installed, and helpers to build small moves.

#include <gtest/gtest.h>

#include <bit>
#include <initializer_list>

#include "common/blank.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/test_host.h"

namespace tavix::engine {

class MoveTest : public ::testing::Test {
 protected:
  static constexpr int kAxes = 6;
  void SetUp() override {
    reset_move_state(kAxes);
    set_engine_host(&host);
  }
  void TearDown() override { reset_move_state(); }

  // Appends one waypoint per time (blank() for an untimed one); the last
  // becomes current.
  static void make_move(std::initializer_list<float> times) {
    for (float t : times) {
      ASSERT_EQ(addwayp(), 0);
      move_state().cwayp->time = t;
    }
  }
  static wayp* nth(int n) {
    wayp* w = move_state().firstwayp;
    while (n-- > 0 && w != nullptr) w = w->next;
    return w;
  }
  static float blank() { return blank_float(); }
  static std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

  TestHost host{kAxes};
};

}  // namespace tavix::engine
