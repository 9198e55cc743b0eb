// "Move Axis to Position": a number field for one axis's go-to position and
// a "Goto" that sends that axis alone.
#include <array>
#include <cstdio>
#include <string>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/link/engine_adapters.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/goto_dialogs.h"
#include "operator/runcontrol/move_transforms.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/runcontrol/run_shared.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_edit.h"

namespace tavix::runcontrol {

namespace {

constexpr int kGotoAxes = 256;
widgets::CDialogWindow* g_owner = nullptr;
int g_axis = -1;
std::string g_caption;

std::array<float, kGotoAxes>& targets() {
  static std::array<float, kGotoAxes> t = [] {
    std::array<float, kGotoAxes> a{};
    a.fill(blank_float());
    return a;
  }();
  return t;
}

void goto_command(widgets::CDialogWindow*, int) { (void)goto_axis_position(); }

// The field's Store: the axis's present position from the controller.
void store_present(widgets::CNumericEdit* field, int axis) {
  float v = 0;
  if (link::tio_get_axis_position_v(axis, 1, &v) != 0) return;
  goto_axis_target(axis) = v;
  if (field != nullptr) field->Refresh();
}

}  // namespace

float& goto_axis_target(int axis) {
  static float none = blank_float();
  if (axis < 0 || axis >= kGotoAxes) return none = blank_float();
  return targets()[static_cast<std::size_t>(axis)];
}

int goto_axis_dialog_axis() { return g_owner != nullptr ? g_axis : -1; }
widgets::CDialogWindow* goto_axis_dialog() { return g_owner; }

void show_goto_axis_dialog(int axis) {
  if (axis < 0 || axis >= kGotoAxes) return;
  if (g_owner != nullptr) {
    if (g_axis == axis) {
      g_owner->show();
      g_owner->raise();
      return;
    }
    // Built again, so its heading and field name the axis Goto moves.
    g_owner->destroy();
    g_owner = nullptr;
  }
  g_axis = axis;
  g_caption = "Move " + axis_name(axis) + " to a position\n";
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{
      {"Goto", widgets::kCmdApply, "Goto the position specified"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  NumberDialog spec{"Move Axis to Position", g_caption.c_str(), "Goto pos",
                    widgets::BoundNumber(&goto_axis_target(axis)), 5, 6,
                    "Axis Position to be gone to, Blank = don't move", true};
  widgets::CDialogWindow* d = open_number_dialog(spec, kButtons, &g_owner);
  if (d == nullptr) return;
  if (auto* field = dynamic_cast<widgets::CNumericEdit*>(goto_dialog_field(d))) {
    field->SetStoreAction(store_present, axis, "Store");
  }
  d->SetApplyCallback(goto_command, 0);
}

bool goto_axis_position() {
  if (g_axis < 0) return false;
  RunCalls& c = run_calls();
  for (int a = 0; a < engine::move_state().naxes; ++a) {
    (void)seam::ask(c.set_goto_target, "RunCalls::set_goto_target", 7, a, a == g_axis ? goto_axis_target(a) : blank_float());
  }
  const int status = seam::ask(c.ctl_goto_positions, "RunCalls::ctl_goto_positions", 7, 0);
  if (status != 0) {
    log_error("Goto position failed %d\n", status);
    return false;
  }
  seam::run(c.show_run_views, "RunCalls::show_run_views");
  set_job_i(jobf::kStatus, 1);
  set_job_i(jobf::kRunStatus, kRunStatusGoto);
  seam::run(c.start_status_timer, "RunCalls::start_status_timer");
  if (g_owner != nullptr) g_owner->destroy();
  return true;
}

}  // namespace tavix::runcontrol
