#include "operator/setup/misc/stored_positions.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/blank.h"
#include "common/log.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/run_job.h"
#include "operator/runcontrol/goto_commands.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/messages.h"
#include "operator/shell/positions_log.h"
#include "operator/storage/config_keys.h"
#include "platform/ui/window.h"

namespace tavix::setup {

namespace {

// The controller's run state once the go-to targets are loaded: the rig
// still has to travel.
constexpr int kReadyToGoto = 3;
// Current positions in display units.
constexpr int kDisplayUnits = 1;

int soft_axes() {
  const int n = storage::main_settings().SoftAxes;
  return n > 0 ? n : 0;
}

bool deactivated(int axis) {
  int flag = 0;
  return link::tio_get_axis_active_v(axis, &flag) == 0 && flag != 0;
}

void announce(ui::Window* page, int row) {
  if (page != nullptr) {
    page->invalidate();
  } else if (!storage::main_settings().Joystick) {
    shell::inform_box("Stored Positions array %d\n", row + 1);
  }
}

bool checked_row(int row) {
  if (row >= 0 && row < kStoredRows && !stored_row(row).empty()) return true;
  log_error("Stored positions row %d is not one of 1 to %d\n", row + 1, kStoredRows);
  return false;
}

// Whether the controller armed the go-to just planned. It takes the go-to's
// ready at its next tick, so an idle state right after the command does
// not yet mean the rig is there: the state is read again, 20 ms apart, for
// at most a second while it stays idle. A go-to that needs no travel leaves
// the controller idle.
bool goto_armed() {
  constexpr int kPolls = 50;
  constexpr int kPollMs = 20;
  for (int i = 0; i < kPolls; ++i) {
    const int state = runcontrol::call_run_state();
    if (state == kReadyToGoto) return true;
    if (state < 0 || state > 2) return false;  // unreadable or another state: not armed by this go-to
    runcontrol::call_pause(kPollMs);
  }
  return runcontrol::call_run_state() == kReadyToGoto;
}

// The move time (0 at the move's start, 1 at its end) of a frame.
float move_time(float frame, float length) { return (frame - link::job_move_start()) / length; }

}  // namespace

std::span<float> stored_row(int row) {
  auto& sets = shell::axis_tables().stored_positions;
  if (row < 0 || row >= kStoredRows || row + 1 >= static_cast<int>(sets.size())) return {};
  return sets[static_cast<std::size_t>(row + 1)];
}

std::string format_float_bytes(float value) {
  unsigned char b[4];
  std::memcpy(b, &value, sizeof b);
  char text[32];
  std::snprintf(text, sizeof text, " %2x %2x %2x %2x ", b[0], b[1], b[2], b[3]);
  return text;
}

void store_positions_in_row(ui::Window* page, int row) {
  if (!checked_row(row)) return;
  std::span<float> values = stored_row(row);
  const int axes = soft_axes();
  for (int a = 0; a < axes && a < static_cast<int>(values.size()); ++a) {
    float p = blank_float();
    if (!deactivated(a)) (void)link::tio_get_axis_position_v(a, kDisplayUnits, &p);
    values[static_cast<std::size_t>(a)] = deactivated(a) ? blank_float() : p;
  }
  announce(page, row);
}

void calc_backlash_positions(ui::Window* page, int row) {
  if (!checked_row(row)) return;
  const float length = runcontrol::job_f(runcontrol::jobf::kMoveLength);
  const float ts = move_time(link::job_run_start(), length);
  const float te = move_time(link::job_run_end(), length);
  const bool backwards = link::job_run_end() < link::job_run_start();
  const float step = backwards ? -0.01f : 0.01f;
  const float direction = backwards ? -1.0f : 1.0f;
  // A move of no length has no move times to search.
  if (!(length > 0.0f) || link::tio_precalc() != 0) {
    shell::error_box("Can't calc Backlash on an invalid move ");
    return;
  }
  std::span<float> values = stored_row(row);
  const auto& records = shell::axis_tables().records;
  const int axes = soft_axes();
  for (int a = 0; a < axes && a < static_cast<int>(values.size()); ++a) {
    const float backlash = a < static_cast<int>(records.size()) ? records[static_cast<std::size_t>(a)].backlash_offset : 0.0f;
    float ps = 0, pe = 0;
    (void)link::tio_get_run_position(ts, &ps, a, 0);
    (void)link::tio_get_run_position(te, &pe, a, 0);
    float v = 0;
    bool searched = false;
    for (float t = ts; step > 0 ? t < te : t > te; t += step) {
      searched = true;
      float p = ps;
      (void)link::tio_get_run_velocity(t, &v, a);
      (void)link::tio_get_run_position(t, &p, a, 0);
      if (std::fabs(ps - p) > backlash) break;
    }
    v *= direction;
    if (!searched || std::fabs(v) < 0.01f) v = ps < pe ? 1.0f : -1.0f;
    // The rig comes to the start from behind, so the backlash is taken up
    // in the direction the move leaves the start.
    values[static_cast<std::size_t>(a)] = deactivated(a) ? blank_float() : (v < 0 ? ps + backlash : ps - backlash);
  }
  announce(page, row);
}

void clear_row(ui::Window* page, int row) {
  if (!checked_row(row)) return;
  for (float& v : stored_row(row)) {
    v = blank_float();
    if (page != nullptr) page->invalidate();
  }
}

bool goto_listed_positions(int row) {
  runcontrol::RunCalls& c = runcontrol::run_calls();
  if (c.stop_live_control) c.stop_live_control();
  if (!checked_row(row)) return false;
  if (row == kTransportRow) (void)shell::write_transport_log();
  if (link::axis_table_state().camera_axis >= 0) {
    log_info("Initing the camera to NaN %s\n", format_float_bytes(blank_float()).c_str());
  }
  if (!runcontrol::goto_targets(stored_row(row), "Goto goto position %d failed %d\n", row)) return false;
  if (!goto_armed()) {
    runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
    shell::inform_box("Rig is in position");
  }
  return true;
}

bool goto_stored_row(int row, bool browse) {
  runcontrol::RunCalls& c = runcontrol::run_calls();
  if (c.stop_live_control) c.stop_live_control();
  if (!checked_row(row)) return false;
  if (!runcontrol::goto_targets(stored_row(row), "Goto goto position %d failed %d\n", row)) return false;
  if (!goto_armed()) {
    runcontrol::set_job_i(runcontrol::jobf::kStatus, 0);
    shell::inform_box("Rig is in position");
  } else if (browse) {
    const int code = c.ctl_browse_goto ? c.ctl_browse_goto() : runcontrol::kNotBuilt;
    if (code != 0) shell::error_box("Browse Goto failed code %d\n", code);
  }
  return true;
}

bool goto_row_browse(int row) {
  if (row == kTransportRow) (void)shell::write_transport_log();
  return goto_stored_row(row, true);
}

bool goto_row(int row) {
  if (row == kTransportRow) (void)shell::write_transport_log();
  return goto_stored_row(row, false);
}

bool goto_row_listed(int row) { return goto_stored_row(row, true); }

}  // namespace tavix::setup
