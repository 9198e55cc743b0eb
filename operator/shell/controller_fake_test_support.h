#pragma once
// A controller for shell tests: records every request as one readable line
// and answers from what the test set.

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "operator/shell/controller_calls.h"

namespace tavix::shell::testing {

class RecordingController : public ControllerCalls {
 public:
  RecordingController() { install_controller_calls(this); }
  ~RecordingController() override { install_controller_calls(nullptr); }

  std::vector<std::string> sent;
  std::deque<std::int16_t> keys;       // queued box keys
  std::deque<std::int16_t> run_states; // answers of get_run_state, last one repeats
  int readings_status = 0;
  int check_version_status = 0;
  int boot_status = 0;
  int engage_status = 0;
  int vyq_answer = 0;
  float run_state_info = 1;            // value 0 of the run information
  std::vector<float> positions;        // per axis; missing ones 0
  std::vector<std::int16_t> status1;   // per axis; missing ones 1 (engaged)
  std::vector<std::int16_t> active;    // per axis active flags

  void log(const std::string& line) { sent.push_back(line); }
  static std::string num(float v) {
    char t[32];
    std::snprintf(t, sizeof t, "%g", static_cast<double>(v));
    return t;
  }
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& s : sent) n += s.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  int controller_boot() override { return log("boot"), boot_status; }
  int check_version() override { return log("check_version"), check_version_status; }
  int start_system(int boards, int axes) override {
    return log("start_system " + std::to_string(boards) + " " + std::to_string(axes)), 0;
  }
  int set_vyq_boards(std::int32_t w) override { return log("vyq " + std::to_string(w)), w == 0 ? vyq_answer : 0; }
  int set_aux_boards(std::int32_t w) override { return log("aux " + std::to_string(w)), 0; }
  int download_axis(int axis, Axisdata& out) override {
    out = Axisdata{};
    out.axis_number = axis;
    return 0;
  }
  int set_axis_record(int axis, const Axisdata&, bool send) override {
    return log("axis_record " + std::to_string(axis) + (send ? " send" : "")), 0;
  }
  int set_axis_active(int axis, int flag) override {
    return log("active " + std::to_string(axis) + " " + std::to_string(flag)), 0;
  }
  int get_axis_active(int axis, std::int16_t* out) override {
    *out = static_cast<std::size_t>(axis) < active.size() ? active[static_cast<std::size_t>(axis)] : 1;
    return 0;
  }
  int set_axis_position(int axis, float p) override {
    return log("position " + std::to_string(axis) + " " + num(p)), 0;
  }
  int set_flag(int flag, int value) override {
    return log("flag " + std::to_string(flag) + " " + std::to_string(value)), 0;
  }
  int engage_axes() override { return log("engage"), engage_status; }
  int key_status = 0;   // a non-zero answer of every key request
  int key_requests = 0;
  int get_hhb_key(std::int16_t* key) override {
    ++key_requests;
    if (key_status != 0) return key_status;
    if (keys.empty()) {
      *key = -1;
      return 0;
    }
    *key = keys.front();
    keys.pop_front();
    return 0;
  }
  int get_axis_readings(AxisReadings& out, int axes) override {
    out.resize(axes);
    for (int a = 0; a < axes; ++a) {
      const auto i = static_cast<std::size_t>(a);
      out.position[i] = i < positions.size() ? positions[i] : 0.0f;
      out.status1[i] = i < status1.size() ? status1[i] : 1;
    }
    return readings_status;
  }
  int get_run_info(std::array<float, kRunInfoValues>& out) override {
    out = {};
    out[0] = run_state_info;
    return 0;
  }
  int get_run_state(std::int16_t* out) override {
    log("run_state");
    *out = run_states.empty() ? 1 : run_states.front();
    if (run_states.size() > 1) run_states.pop_front();
    return 0;
  }
  int stop() override { return log("stop"), 0; }
  int operator_stop() override { return log("operator_stop"), 0; }
  int set_hhb_speed(float speed) override { return log("hhb_speed " + num(speed)), 0; }
  int move_axis(int direction, int axis) override {
    return log("move " + std::to_string(direction) + " " + std::to_string(axis)), 0;
  }
  int move_axis_mode(int mode, int axis, float value) override {
    return log("jog " + std::to_string(mode) + " " + std::to_string(axis) + " " + num(value)), 0;
  }
  int set_test_bit(int bit, int value) override {
    return log("test_bit " + std::to_string(bit) + " " + std::to_string(value)), 0;
  }
  int vtr_result = 0;
  int vtr_set_edit(int mode) override { return log("vtr_edit " + std::to_string(mode)), vtr_result; }
  int set_video_sync(int mode) override { return log("video_sync " + std::to_string(mode)), 0; }
  int disable_axis(int axis) override { return log("disable " + std::to_string(axis)), 0; }
  void kill_controller() override { log("kill_controller"); }
};

}  // namespace tavix::shell::testing
