/*
 * Answers the engine's calls to its job host from plain public fields, so that the job settings
 * can be tested without a controller. A test fills the maps and status fields, calls the engine,
 * and then looks at the recorded flags, tables and call counts. The fixture gives each test its
 * own double and connects it only after the move fixture is ready.
 */
#pragma once
// Test double of the job-settings host: a controller that records the flags,
// active tables and counters it is sent or asked for, present positions, a
// writable lens, and scripted engine services. Used by the *_test.cpp files
// of this folder only.

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/test_move.h"

namespace tavix::engine {

class TestJobHost final : public JobHost {
 public:
  std::uint16_t ctl_set_flag(int flag, std::int16_t value) override {
    sent_flags.emplace_back(flag, value);
    // The flag is recorded and stored even when link_status reports a failure, so a test can see
    // that a send was tried.
    controller_flags[flag] = value;
    return link_status;
  }
  std::uint16_t ctl_get_flag(int flag, std::int16_t* out) override {
    // The output is written only on success, which lets tests check that the caller's old value
    // survives a failed read. A flag no test has set reads as 0.
    if (link_status == 0) *out = controller_flags[flag];
    return link_status;
  }
  std::uint16_t ctl_set_active_axes(int count, std::span<const std::int16_t> table) override {
    // The table must hold at least count entries; only those are copied.
    active_tables.emplace_back(table.begin(), table.begin() + count);
    return link_status;
  }
  std::uint16_t ctl_get_run_counter(int counter, float* out) override {
    if (link_status == 0) *out = counters[counter];
    return link_status;
  }
  float axis_position(int axis) const override {
    auto it = positions.find(axis);
    // An axis without a scripted position reports blank, not 0, as 0 would be a real position.
    return it != positions.end() ? it->second : blank_float();
  }
  float cart_position(int n) const override {
    auto it = carts.find(n);
    return it != carts.end() ? it->second : blank_float();
  }
  float live_horizon() const override { return horizon_degrees; }
  float goto_seconds() const override { return goto_secs; }
  GotoRecord goto_record(int axis) const override {
    auto it = gotos.find(axis);
    return it != gotos.end() ? it->second : GotoRecord{};
  }
  // Only slot 0 can be written. The pointer is borrowed from the test and stays null until one is
  // set.
  root::LensModel* writable_lens(int slot) override { return slot == 0 ? lens : nullptr; }
  std::uint16_t ttruntime(double t, std::span<float> pos, std::span<float> cart, int mode) override {
    // Without a scripted function the call fails with 7, so a test that needs tracking has to
    // supply one.
    return tt ? tt(t, pos, cart, mode) : 7;
  }
  std::uint16_t position_reader(int kind, int axis, float t, float* out) override {
    if (!reader) return 7;
    *out = reader(kind, axis, t);
    return 0;
  }
  std::uint16_t axis_evaluator(int axis, float t, float* out) override {
    if (!reader) return 7;
    *out = reader(-1, axis, t);
    return 0;
  }
  std::uint16_t init_scaling() override { return scaling_status; }
  std::uint16_t initxyzpos() override {
    // Counted before the status is returned, so failed calls count as well.
    ++initxyz_calls;
    return initxyz_status;
  }
  std::uint16_t ttprecalc() override {
    ++ttprecalc_calls;
    return ttprecalc_status;
  }

  std::vector<std::pair<int, std::int16_t>> sent_flags;
  std::map<int, std::int16_t> controller_flags;
  std::vector<std::vector<std::int16_t>> active_tables;
  std::map<int, float> counters;
  std::map<int, float> positions;  // display units
  std::map<int, float> carts;
  float horizon_degrees = 0.0f;
  float goto_secs = 0.0f;
  std::map<int, GotoRecord> gotos;
  root::LensModel* lens = nullptr;
  // One status serves all the ctl_ calls: a non-zero value makes sends, reads and counters fail
  // together.
  std::uint16_t link_status = 0;
  std::uint16_t scaling_status = 0;
  std::uint16_t initxyz_status = 0;
  std::uint16_t ttprecalc_status = 0;
  int initxyz_calls = 0;
  int ttprecalc_calls = 0;
  std::function<std::uint16_t(double, std::span<float>, std::span<float>, int)> tt;
  std::function<float(int, int, float)> reader;  // kind (-1: evaluator), axis, t
};

// The move fixture with clean job settings and the test job host installed.
class JobTest : public MoveTest {
 protected:
  // The base set-up runs first and the job state is reset before the double is installed, so every
  // test begins with clean settings and this host.
  void SetUp() override {
    MoveTest::SetUp();
    reset_job_state();
    set_job_host(&job);
  }
  // Undone in reverse order: the job state goes before the move state it was set up on. The double
  // is a member and outlives both steps.
  void TearDown() override {
    reset_job_state();
    MoveTest::TearDown();
  }
  TestJobHost job;
};

}  // namespace tavix::engine
