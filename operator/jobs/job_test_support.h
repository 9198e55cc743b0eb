#pragma once
// Shared set-up of the job tests: a clean program state, a fixed writing
// time, and seeded random job images and moves with every field set.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>

#include "common/blank.h"
#include "common/log.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/storage_messages.h"

namespace tavix::jobs::test {

inline constexpr const char* kWritten = "Mon Dec 14 09:47:34 2026\n";

// Messages shown during a test, one line each: "E text", "I text", "W text", "Q text".
struct Shown {
  std::vector<std::string> lines;
  bool answer = false;
  bool has(const std::string& prefix) const {
    for (const auto& l : lines) {
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
};

// The rig record in force in the job tests (the kinematics set-up's in the program).
struct TestRig {
  Rigdata rec;
  bool has = false;
};
inline TestRig& test_rig() {
  static TestRig r;
  return r;
}

inline void fresh_state(int axes, Shown* shown = nullptr) {
  engine::reset_move_state(axes);
  reset_job_state();
  reset_job_store();
  storage::reset_settings_state();
  storage::main_settings() = storage::MainSettings{};
  storage::main_settings().SoftAxes = axes;
  storage::main_settings().TableFocus = true;
  // Waypoints carry target distance, focus target and FDX values only where
  // the system uses them.
  storage::main_settings().TargetTracking = true;
  storage::main_settings().ComputerFocus = true;
  storage::main_settings().FDX = true;
  storage::reset_storage_messages();
  job_state().hooks.now_text = [] { return std::string(kWritten); };
  // The rig in force: the test's own record.
  test_rig() = TestRig{};
  job_state().hooks.rig = []() -> Rigdata* { return test_rig().has ? &test_rig().rec : nullptr; };
  job_state().hooks.take_rig = [](const Rigdata& r) {
    test_rig().rec = r;
    test_rig().has = true;
  };
  if (shown != nullptr) {
    auto& m = storage::storage_messages();
    m.error_box = [shown](const std::string& t) { shown->lines.push_back("E " + t); };
    m.inform_box = [shown](const std::string& t) { shown->lines.push_back("I " + t); };
    m.warning_box = [shown](const std::string& t) { shown->lines.push_back("W " + t); };
    m.message_box = [shown](const std::string& t) { shown->lines.push_back("M " + t); };
    m.ask_yes_no = [shown](const std::string& t) {
      shown->lines.push_back("Q " + t);
      return shown->answer;
    };
  }
}

// A random float: mostly ordinary values, sometimes one of the blank patterns.
inline float random_value(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> pick(0, 9);
  const int k = pick(rng);
  if (k < 5) {
    return std::bit_cast<float>(kBlankPatterns[static_cast<std::size_t>(k)]);
  }
  std::uniform_real_distribution<float> v(-5000.0f, 5000.0f);
  return v(rng);
}
inline float random_float(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> pick(0, 4);
  return pick(rng) == 0 ? random_value(rng) : std::uniform_real_distribution<float>(-5000.0f, 5000.0f)(rng);
}
inline std::int32_t random_int(std::mt19937_64& rng, int lo = -1000, int hi = 1000) {
  return std::uniform_int_distribution<std::int32_t>(lo, hi)(rng);
}
template <class R>
void random_record(std::mt19937_64& rng, R& r) {
  std::array<std::uint8_t, R::kSize> b{};
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  (void)decode_record(ByteSpan(b.data(), b.size()), r);
}

// Every log line written while it lives, "E " (errors) or "I " (the rest)
// before each.
class LogLines : public LogSink {
 public:
  LogLines() : previous_(set_log_sink(this)) {}
  ~LogLines() override { set_log_sink(previous_); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;
  void write(LogClass cls, std::string_view line) override {
    lines.push_back(std::string(cls == LogClass::Error ? "E " : "I ") + std::string(line));
  }
  bool has(const std::string& text) const {
    for (const auto& l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> lines;

 private:
  LogSink* previous_;
};

inline bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

}  // namespace tavix::jobs::test
