/*
 * Keeps one mode for each head row and translates between it and the mimic states of the row's
 * axes. A press runs ToggleHeadMode, which steps the mode and sends it out to the axes;
 * RefreshHeadModes goes the other way and derives the modes from what the axes report. Both work
 * on the table behind iconic_head_modes and update the buttons through show_mode.
 * install_iconic_heads connects these functions to the launcher and the kinematics download, and
 * has to run again after those services are reset.
 */
#include "operator/tools/iconic/iconic_heads.h"

#include <algorithm>
#include <cstddef>

#include "common/log.h"
#include "common/seam.h"
#include "operator/link/run_states.h"
#include "operator/remote/multicam.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/setup/kinematics/kinematics.h"
#include "operator/shell/status_texts.h"
#include "operator/tools/iconic/iconic_jobs.h"
#include "operator/tools/iconic/iconic_window.h"
#include "platform/ui/app.h"

namespace tavix::iconic {

namespace {

int& enabled_rows() {
  static int n = kHeadButtons;
  return n;
}

// A result of -1 means the row has no axis in that role; callers skip it.
int head_axis(int role, int row) {
  return seam::ask(remote::multicam_services().head_axis, "MulticamServices::head_axis", -1, role, row);
}

bool excluded(int axis) {
  return seam::ask(remote::multicam_services().mimic_exclusion, "MulticamServices::mimic_exclusion", 0, axis) == 1;
}

// The head button of a row shows its mode.
void show_mode(int row) {
  // Modes may change while the launcher is closed, and rows from kHeadButtons up have no button;
  // in both cases there is nothing to show.
  CIconicDlg* w = iconic_window();
  if (w == nullptr || row < 0 || row >= kHeadButtons) return;
  ui::Button* b = w->button(kIdHeadMode1 + row);
  if (b == nullptr) return;
  const int mode = iconic_head_modes()[static_cast<std::size_t>(row)];
  b->set_text_colour(iconic_head_mode_colour(mode));
  b->set_text(iconic_head_mode_name(mode));
  b->invalidate();
}

}  // namespace

std::array<int, kHeadRows>& iconic_head_modes() {
  static std::array<int, kHeadRows> modes{};
  return modes;
}

const char* iconic_head_mode_name(int mode) {
  static const char* const kNames[4] = {"PROGRAM", "RECORD", "PLAY", "LIVE"};
  return mode >= 0 && mode < 4 ? kNames[mode] : "";
}

ui::Colour iconic_head_mode_colour(int mode) {
  switch (mode) {
    case kHeadRecord: return ui::rgb(200, 0, 0);
    case kHeadPlay: return ui::rgb(0, 200, 0);
    case kHeadLive: return ui::rgb(0, 0, 200);
    default: return ui::rgb(0, 0, 0);
  }
}

// State 2 is not sent for a mode, though head_mode_of_mimic_state reads it as RECORD.
int head_mode_mimic_state(int mode) {
  static constexpr int kStates[4] = {0, 1, 3, 4};
  return mode >= 0 && mode < 4 ? kStates[mode] : 0;
}

// RECORD and PLAY share selection 1, so the selection alone cannot tell them apart.
int head_mode_mimic_selection(int mode) {
  static constexpr int kSelections[4] = {0, 1, 1, 4};
  return mode >= 0 && mode < 4 ? kSelections[mode] : 0;
}

int head_mode_of_mimic_state(int state) {
  switch (state) {
    case 1:
    case 2: return kHeadRecord;
    case 3: return kHeadPlay;
    case 4: return kHeadLive;
    default: return kHeadProgram;
  }
}

bool ToggleHeadMode(int row) {
  if (row < 0 || row >= kHeadRows) return false;
  const int state = runcontrol::call_run_state();
  // Both must hold for a change: no job status set and the controller in the stop state.
  if (runcontrol::job_i(runcontrol::jobf::kStatus) != 0 || state != link::runstate::kStop) {
    const char* name = shell::run_status_name(state);
    log_error("Trying to change the head mode in run state %s- not allowed\n", name != nullptr ? name : "");
    ui::beep(1000, 100);
    return false;
  }
  int& mode = iconic_head_modes()[static_cast<std::size_t>(row)];
  // After LIVE, (3 + 1) % 4 = 0 leads back to PROGRAM.
  mode = (mode + 1) % 4;
  show_mode(row);
  for (int role = 0; role < kHeadRoles; ++role) {
    const int axis = head_axis(role, row);
    if (axis == -1) continue;
    remote::set_axis_mimic_state(axis, head_mode_mimic_state(mode), head_mode_mimic_selection(mode));
  }
  return true;
}

void RefreshHeadModes() {
  const remote::MulticamServices& m = remote::multicam_services();
  for (int row = 0; row < kHeadButtons; ++row) {
    for (int role = 0; role < kHeadRoles; ++role) {
      const int axis = head_axis(role, row);
      if (axis == -1 || excluded(axis)) continue;
      const int state = seam::ask(m.get_axis_mimic_state, "MulticamServices::get_axis_mimic_state", 0, axis);
      // Later roles overwrite earlier ones, so the last axis that is not excluded decides. A row
      // without such an axis keeps its mode.
      iconic_head_modes()[static_cast<std::size_t>(row)] = head_mode_of_mimic_state(state);
    }
  }
  for (int row = 0; row < kHeadButtons; ++row) show_mode(row);
}

void EnableHeadRows(int n) {
  // Stored before the window check, so a direct call is remembered without a launcher;
  // iconic_enable_head_rows drops the count in that case.
  enabled_rows() = n;
  CIconicDlg* w = iconic_window();
  if (w == nullptr) return;
  for (int row = 0; row < kHeadButtons; ++row) {
    if (ui::Button* b = w->button(kIdHeadMode1 + row)) b->enable(row < n);
  }
}

void iconic_enable_head_rows(int n) {
  if (iconic_window() != nullptr) EnableHeadRows(n);
}

int iconic_enabled_head_rows() { return enabled_rows(); }

void install_iconic_heads() {
  iconic_services().refresh_head_modes = [] { RefreshHeadModes(); };
  iconic_window_services().toggle_head_mode = [](int row) { (void)ToggleHeadMode(row); };
  // Despite the name of this seam, its argument is a head count, not a row to toggle.
  setup::kinematics_state().services.iconic_toggle_head_mode = [](std::uint16_t n) { iconic_enable_head_rows(n); };
}

}  // namespace tavix::iconic
