#include "operator/link/engine_setup.h"

#include <algorithm>

#include "common/blank.h"
#include "common/engine_error.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_api_readings.h"
#include "operator/link/engine_status.h"
#include "operator/link/link_host.h"
#include "operator/link/run_job.h"
#include "operator/link/run_monitor.h"
#include "operator/link/run_operations.h"
#include "operator/jobs/job_request.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "root/core/tick/triggers.h"

namespace tavix::link {

namespace {

struct SetupState {
  std::array<Cartdata, kCartRecords> carts{};
  std::array<std::int32_t, JobFlags::kCount> working{};
  int trigger = 0;              // the selected trigger
  std::uint8_t level = 1;       // the on/off alternation of the next value written
  std::uint32_t enabled_mask = 0;
};
SetupState g_setup;

constexpr double kDegreesPerRadian = 57.295776;
constexpr float kMillion = 1000000.0f;

int first_mimic_input() {
  const AxisTableState& a = axis_table_state();
  return seam::ask(a.env.first_mimic_input, "AxisSetupEnv::first_mimic_input", a.first_mimic_input);
}

// The five limit and live-control floats at +24..+40 of Cartesian axis n,
// which for the angles 6..8 are degrees on the operator side.
void scale_angles(Cartdata& c, int n, bool to_radians) {
  if (n < 6 || n > 8) return;
  for (float* f : {&c.max_limit, &c.min_limit, &c.hhb_velocity, &c.hhb_acceleration, &c.hhb_jerk}) {
    if (is_blank_value(*f)) continue;
    const double d = *f;
    *f = static_cast<float>(to_radians ? d / kDegreesPerRadian : d * kDegreesPerRadian);
  }
}

}  // namespace

void reset_engine_setup_state() { g_setup = SetupState{}; }

std::array<Cartdata, kCartRecords>& cart_table() { return g_setup.carts; }

// ---- Cartesian records ----

bool store_cart_record(int n, Cartdata c) {
  if (n < 0 || n >= kCartRecords) return false;
  scale_angles(c, n, true);
  if (!is_blank_value(c.handwheel_scaling)) c.handwheel_scaling /= kMillion;
  const int first = first_mimic_input();
  if (first != -1 && c.mimic_controller != 0) c.mimic_controller += first - 1;
  g_setup.carts[static_cast<std::size_t>(n)] = c;
  return true;
}

std::uint16_t tio_send_cart_data(int n, Cartdata c) {
  if (!store_cart_record(n, c)) return keep_status(E_EXTENT);
  return keep_status(ctl_send_cart_data(n, &g_setup.carts[static_cast<std::size_t>(n)]));
}

std::uint16_t tio_get_cart_record(int n, Cartdata* out) {
  if (n < 0 || n >= kCartRecords || out == nullptr) return E_EXTENT;
  Cartdata c = g_setup.carts[static_cast<std::size_t>(n)];
  scale_angles(c, n, false);
  if (!is_blank_value(c.handwheel_scaling)) c.handwheel_scaling *= kMillion;
  const int first = first_mimic_input();
  if (first != -1 && c.mimic_controller != 0) c.mimic_controller -= first - 1;
  *out = c;
  return 0;
}

// ---- Job flags ----

std::array<std::int32_t, JobFlags::kCount>& job_flags_working() { return g_setup.working; }

void job_flags_take_applied() { g_setup.working = storage::settings_state().config.jobflags.flags; }

namespace {

constexpr int kAppliedFlags = 35;  // 35..44 are never applied here
constexpr int kMultiHeadRig = 9;
constexpr const char* kCartesianNotOn = " Cartesian Control may NOT have been turned on. Try again ";

void lens_modes_into_axes(const std::array<std::int32_t, JobFlags::kCount>& w) {
  AxisTableState& a = axis_table_state();
  const auto put = [&a](int axis, std::int32_t mode) {
    if (axis >= 0 && axis < kAxisTableSize) a.table[static_cast<std::size_t>(axis)].control_mode = static_cast<std::int16_t>(mode);
  };
  put(a.focus_axis >= 0 ? a.focus_axis : a.focus[0], w[1]);
  put(a.zoom[0], w[23]);
  put(a.iris[0], w[24]);
}

}  // namespace

int tio_apply_job_flags(int force, int start) {
  auto& applied = storage::settings_state().config.jobflags.flags;
  auto& w = g_setup.working;
  EngineApiServices& svc = engine_api_services();
  // The control modes are only re-applied here, never changed.
  for (int f : {0, 9, 10, 19, 25, 29}) w[static_cast<std::size_t>(f)] = applied[static_cast<std::size_t>(f)];

  bool refresh = false;
  std::array<bool, JobFlags::kCount> aside{};
  // The lens modes go into the lens axes' records; a multi-head rig's
  // belong to each axis alone.
  if (engine::move_state().runprep.rig.model() != kMultiHeadRig) {
    lens_modes_into_axes(w);
    w[33] = 0;
  }
  for (int i = 0; i < kAppliedFlags; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (force == 0 && w[k] == applied[k] && w[k] != 0) continue;
    if (w[k] != applied[k] && i != 15) jobs::set_job_modified();
    const bool mode_flag = (i == 9 && w[k] != 0 && w[k] != 3) || ((i == 25 || i == 33 || i == 10 || i == 21) && w[k] != 0);
    if (mode_flag) {
      if (i == 10) refresh = true;
      aside[k] = true;
      applied[k] = w[k];
      continue;
    }
    std::int32_t v = w[k];
    if (i == 12) {
      if (!storage::main_settings().CraneTracking || v == 12) v = 0;
      v = std::clamp(v, 0, 2);
    }
    (void)tio_set_flag(i, v);
    if (i == 1 || i == 23 || (i == 24 && v != applied[k])) refresh = true;
    if (i == 6 && applied[k] != 0 && v == 0) call_service(svc.speed_mode_off, "the variable-speed edit's reset");
    applied[k] = v;
  }

  // The control modes last, in their order.
  bool turned_on = false;
  for (int i : {9, 10, 25, 21, 33}) {
    const auto k = static_cast<std::size_t>(i);
    if (!aside[k]) continue;
    turned_on = true;
    const Status s = keep_status(tio_set_flag(i, applied[k]));
    if (i == 10 && (s != 0 || applied[21] != 0)) link_host().error_box(kCartesianNotOn);
  }
  if (refresh) call_service(svc.refresh_editor, "the numeric editor's refresh");

  if (turned_on && start != 0) {
    const int type = seam::ask(svc.job_type, "EngineApiServices::job_type", 0);
    if (type != 0 && type != 3 && type != 7) {
      call_service(svc.switch_view, "the main display's view", 0);
      call_service(svc.set_job_type, "the job type", 0);
    }
    show_run_views();
    set_job_status(1);
    set_job_run_status(RS_GOING_TO);
    start_status_timer();
  } else {
    std::int16_t state = 0;
    if (ctl_get_run_state(&state) == 0 && state != 1) call_service(svc.stop_move_and_wait, "the stop and wait");
  }
  call_service(svc.publish_speed_mode, "the numeric editor's speed mode", applied[6]);
  return ctl_last_status() == 0 ? 1 : 0;
}

// ---- Trigger tables ----

namespace {

constexpr float kMarker = -99999.0f;

TrigRecord& selected() { return storage::settings_state().config.triggers.records[static_cast<std::size_t>(g_setup.trigger)]; }

}  // namespace

std::uint16_t tio_select_trigger(int enable, const int* n) {
  if (n == nullptr || *n < 0 || *n >= static_cast<int>(Trigdata::kCount)) return E_EXTENT;
  g_setup.trigger = *n;
  g_setup.level = 1;
  const std::uint32_t bit = 1u << *n;
  g_setup.enabled_mask = enable != 0 ? g_setup.enabled_mask | bit : g_setup.enabled_mask & ~bit;
  return 0;
}

std::uint32_t trigger_enabled_mask() { return g_setup.enabled_mask; }

std::uint16_t tio_set_trigger_value(int index, const float* value) {
  if (index < 0 || index >= root::kTriggerEntries || value == nullptr) return E_EXTENT;
  // Kept as the controller keeps it: a blank stays blank, whatever its pattern.
  const float v = root::trigger_value(root::trigger_entry(*value, g_setup.level));
  TrigRecord& t = selected();
  if (index == 0) {
    t.enabled = is_blank_value(v) ? 0 : 1;
  } else if (index >= 2) {
    const auto pair = static_cast<std::size_t>((index - 2) / 2);
    (index % 2 == 0 ? t.on_times : t.off_times)[pair] = v;
  }
  // Value 1 is the fixed marker the download always sends.
  return 0;
}

std::uint16_t tio_get_trigger_value(int index, float* value) {
  if (index < 0 || index >= root::kTriggerEntries || value == nullptr) return E_EXTENT;
  const std::array<float, 32> sent = trigger_send_values(selected());
  std::uint8_t level = 1;
  *value = root::trigger_value(root::trigger_entry(sent[static_cast<std::size_t>(index)], level));
  return 0;
}

int tio_get_trigger_data(TrigRecord* record, int n) {
  if (record == nullptr) return 0;
  log_level(4, "Uploading data on trigger %d\n", n);
  keep_status(tio_select_trigger(0, &n));
  if (ctl_last_status() != 0) return 0;
  float v = 0.0f;
  (void)tio_get_trigger_value(0, &v);
  if (is_blank_value(v)) {
    record->enabled = 0;
    log_level(4, "The first trig value is NaN and I am turning the trigger off\n");
  } else {
    record->enabled = 1;
    log_level(4, "Trigger is on, first trig value is %4.3f\n", static_cast<double>(v));
  }
  for (std::size_t i = 0; i < 15; ++i) {
    (void)tio_get_trigger_value(static_cast<int>(2 * i + 2), &record->on_times[i]);
    (void)tio_get_trigger_value(static_cast<int>(2 * i + 3), &record->off_times[i]);
  }
  return ctl_last_status() == 0 ? 1 : 0;
}

int tio_set_trigger_data(const TrigRecord* record, int n) {
  if (record == nullptr) return 0;
  log_level(4, "Uploading data on trigger %d\n", n);
  keep_status(tio_select_trigger(0, &n));
  if (ctl_last_status() != 0) return 0;
  const float first = record->enabled != 0 ? kMarker : blank_float();
  if (record->enabled == 0) log_level(4, "The trigger is off, and I am setting the 0th value to NaN %4.2f\n", static_cast<double>(first));
  (void)tio_set_trigger_value(0, &first);
  (void)tio_set_trigger_value(1, &kMarker);
  for (std::size_t i = 0; i < 15; ++i) {
    (void)tio_set_trigger_value(static_cast<int>(2 * i + 2), &record->on_times[i]);
    (void)tio_set_trigger_value(static_cast<int>(2 * i + 3), &record->off_times[i]);
  }
  return ctl_last_status() == 0 ? 1 : 0;
}

}  // namespace tavix::link
