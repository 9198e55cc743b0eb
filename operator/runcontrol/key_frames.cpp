#include "operator/runcontrol/key_frames.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "operator/jobs/job_state.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_status.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/move_transforms.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/shell/messages.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_edit.h"
#include "common/seam.h"

namespace tavix::runcontrol {

namespace {

using link::Status;

KeyFrameState g_state;
widgets::CDialogWindow* g_place_owner = nullptr;

jobs::JobRecord& job() { return jobs::job_state().job; }
int naxes() { return engine::move_state().naxes; }
int waypoint_count() { return engine::move_state().nwayp; }
int tracking() { return engine::move_state().jobflags[0]; }

void refresh_editor() { seam::run(transform_hooks().refresh_editor, "TransformHooks::refresh_editor"); }

// Normalised move time of a frame.
float move_time(float frame) {
  const float start = job().f32(jobf::kMoveStart), length = job().f32(jobf::kMoveEnd) - start;
  return length != 0 ? (frame - start) / length : 0.0f;
}

// One row of computed axis values at a frame; a disabled axis stays blank.
Status computed_row(float frame, std::vector<float>& row) {
  row.assign(static_cast<std::size_t>(naxes()), blank_float());
  const float u = move_time(frame);
  for (int a = 0; a < naxes(); ++a) {
    int disabled = 0;
    if (link::tio_get_axis_active_v(a, &disabled) == 0 && disabled == 1) continue;
    float v = 0;
    if (const Status s = link::tio_get_run_position(u, &v, a, 1); s != 0) return s;
    row[static_cast<std::size_t>(a)] = v;
  }
  return 0;
}

// Writes a row into the current waypoint (blanks are written as blanks).
Status write_row(const std::vector<float>& row) {
  for (int a = 0; a < naxes(); ++a) {
    float v = row[static_cast<std::size_t>(a)];
    if (const Status s = link::tio_set_position(&v, a, 1); s != 0) return s;
  }
  return 0;
}

void place_action(widgets::CDialogWindow*, int) { (void)place_keys(); }

}  // namespace

KeyFrameState& key_frame_state() { return g_state; }
void reset_key_frame_state() { g_state = KeyFrameState{}; }

int place_key_count(float start, float end, int every) {
  if (every <= 0 || end <= start) return 0;
  return static_cast<int>((end - start) / static_cast<float>(every));
}

void confirm_drop_keys() {
  shell::confirm_box([] { (void)drop_keys(); }, " Drop current move positions \n   into any disabled waypoints? ");
}

Status drop_keys() {
  if (const Status s = prepjob(kPrepareOnly); s != 0) return s;
  std::vector<int> disabled;
  for (int i = 0; i < waypoint_count(); ++i) {
    std::int32_t flag = 0;
    if (link::tio_get_point_active_v(i, &flag) == 0 && flag == 1) disabled.push_back(i);
  }
  if (disabled.empty()) return 0;
  jobs::save_undo(kUndoDropKeys);
  Status status = 0;
  for (int i : disabled) {
    float t = 0;
    std::vector<float> row;
    status = link::tio_get_point_v(i);
    if (status == 0) status = link::tio_get_waypoint_time_v(&t);
    if (status == 0) status = computed_row(t, row);
    float distance = 0;
    if (status == 0 && tracking() == 1) status = link::tio_get_notional_run_position(0, move_time(t), &distance);
    if (status == 0) status = link::tio_get_point_v(i);
    if (status == 0 && tracking() == 1) status = link::tio_set_target_distance_v(distance);
    if (status == 0) status = write_row(row);
    if (status != 0) break;
  }
  refresh_editor();
  return status;
}

Status place_keys() {
  if (const Status s = prepjob(kPrepareOnly); s != 0) return s;
  const int every = g_state.place_keys_every;
  if (every <= 0) {
    shell::error_box("Cannot place every 0 frames??\n");
    return 1;
  }
  jobs::save_undo(kUndoPlaceKeys);
  const float start = job().f32(jobf::kMoveStart);
  const int keys = place_key_count(start, job().f32(jobf::kMoveEnd), every);
  std::vector<std::vector<float>> rows(static_cast<std::size_t>(keys));
  Status status = 0;
  for (int k = 0; k < keys && status == 0; ++k) {
    status = computed_row(static_cast<float>((k + 1) * every) + start, rows[static_cast<std::size_t>(k)]);
  }
  // The keys in frame order into the waypoint list, from the second waypoint.
  int at = 1;
  for (int k = 0; k < keys && status == 0; ++k) {
    const float f = static_cast<float>((k + 1) * every) + start;
    float w = 0;
    if (at >= waypoint_count()) at = waypoint_count() - 1;
    status = link::tio_get_point_v(at);
    if (status == 0) status = link::tio_get_waypoint_time_v(&w);
    if (status != 0) break;
    if (w == f) continue;  // a waypoint stands on the key already
    if (w < f) {
      if (g_state.delete_existing != 0 && at < waypoint_count() - 1) {
        status = link::tio_delete_waypoint_v();
      } else {
        while (w < f && at < waypoint_count() - 1) {
          ++at;
          if (link::tio_get_point_v(at) != 0 || link::tio_get_waypoint_time_v(&w) != 0) break;
        }
        if (w == f) continue;
        if (w < f) shell::inform_box("Nextp on place keys exceeded move?  It shouldn't\n");
      }
    }
    if (status == 0) status = link::tio_get_point_v(at);
    if (status == 0) status = link::tio_insert_waypoint_v();
    if (status == 0) status = link::tio_set_waypoint_time_v(f);
    if (status == 0) status = write_row(rows[static_cast<std::size_t>(k)]);
    ++at;  // the walk goes on after the new key
  }
  log_info("Stored all the new positions %d\n", keys);
  refresh_editor();
  return status;
}

int delete_disabled_waypoints() {
  std::vector<int> disabled;
  for (int i = 1; i < waypoint_count(); ++i) {
    std::int32_t flag = 0;
    if (link::tio_get_point_active_v(i, &flag) == 0 && flag == 1) disabled.push_back(i);
  }
  if (!disabled.empty()) {
    jobs::save_undo(kUndoClearDisabledKeys);
    // From the back, so the numbers before stay valid.
    for (auto it = disabled.rbegin(); it != disabled.rend(); ++it) {
      if (link::tio_get_point_v(*it) == 0) (void)link::tio_delete_waypoint_v();
    }
  }
  refresh_editor();
  shell::inform_box("Deleted all disabled waypoints");
  return static_cast<int>(disabled.size());
}

void euler_filter() {
  if (tracking() != 2) {
    shell::error_box("Can only Euler Filter a Pan Tilt Target Tracking Move");
  } else if (engine::move_state().jobflags[2] != 1) {
    shell::error_box("You have to be in Cartesian Priority for this to make sense\n");
  } else {
    shell::inform_box("This feature not yet available");
  }
}

void confirm_regenerate_targets() {
  if (engine::move_state().jobflags[2] == 0 || tracking() != 1) {
    shell::error_box(
        "Can only regenerate Target Positions when in normal Target Tracking & Cartesian Priority\n Out of Cart "
        "Priority, the Target is based on the measured distance!");
    return;
  }
  shell::confirm_box([] { (void)regenerate_targets(); }, "Regenerate Target positions based on measured distance?");
}

Status regenerate_targets() {
  const int mode = tracking();
  if (mode != 1 && mode != 2) {
    shell::error_box("Cannot regenerate targets unless you are in regular or Pan Tilt Target Tracking\n");
    return 1;
  }
  if (const Status s = prepjob(kPrepareOnly); s != 0) {
    shell::error_box("Illegal Move %s\n", link::engine_error_text(s).c_str());
    return s;
  }
  jobs::save_undo(kUndoRegenTargets);
  Status status = 0;
  for (int i = 0; i < waypoint_count() && status == 0; ++i) {
    std::array<float, 9> c{};
    float d = 0;
    status = link::tio_get_point_v(i);
    for (int n = 0; n < 9 && status == 0; ++n) status = link::tio_get_waypoint_cart(n, &c[static_cast<std::size_t>(n)]);
    if (status == 0) status = link::tio_get_target_distance_v(&d);
    if (status != 0 || is_blank_value(d)) continue;
    d = link::units_to_internal(d);
    std::array<float, 3> target{c[3], c[4], c[5]};
    if (mode == 1) {
      const float dx = c[3] - c[0], dy = c[4] - c[1], dz = c[5] - c[2];
      const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (len == 0) continue;  // a target on the camera has no direction: it stays
      target = {c[0] + dx * d / len, c[1] + dy * d / len, c[2] + dz * d / len};
    } else {
      const float p = c[6] * 0.017453292f, t = c[7] * 0.017453292f;
      target = {c[0] + d * std::cos(t) * std::cos(p), c[1] + d * std::cos(t) * std::sin(p), c[2] + d * std::sin(t)};
    }
    for (int n = 0; n < 3 && status == 0; ++n) status = link::tio_set_waypoint_cart(3 + n, &target[static_cast<std::size_t>(n)]);
  }
  refresh_editor();
  if (status == 0) shell::inform_box("Targets regenerated");
  return status;
}

void show_place_keys_dialog() {
  if (g_place_owner != nullptr) {
    g_place_owner->show();
    g_place_owner->raise();
    return;
  }
  struct PlaceDialog : widgets::CDialogWindow {
    ui::Label label;
    widgets::CNumericEdit every;
    widgets::NumericDesc desc;
    widgets::CCheckBox delete_existing;
    std::array<ui::Button, 2> buttons;
  };
  constexpr int kRow = 24, kGap = 6;
  // The label as wide as its text needs in the dialog font, its field beside it.
  const int label_right = kGap + std::max(124, widgets::button_width_for("Place keys every"));
  const int kWidth = std::max(240, label_right + 110);
  auto made = std::make_unique<PlaceDialog>();
  PlaceDialog* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Place Key Frames in Move", kWidth, 4 * (kRow + kGap) + kGap,
                                           &g_place_owner, 0, nullptr) == nullptr) {
    return;
  }
  widgets::create_label(d->label, *d, ui::Rect{kGap, kGap, label_right, kGap + kRow}, "Place keys every",
                        ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
  d->desc.number_type = widgets::kNumInteger;
  d->desc.digits = 3;
  d->desc.decimals = 0;
  d->desc.value = widgets::BoundNumber(&g_state.place_keys_every);
  d->every.CreateWithSpin(ui::Rect{label_right, kGap, kWidth - kGap, kGap + kRow}, *d, &d->desc, false);
  const int y = kGap + kRow + kGap;
  d->delete_existing.Create("Delete Existing?", ui::Rect{kGap, y, kWidth - kGap, y + kRow}, d, &g_state.delete_existing,
                            d->NextControlId(), false);
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{
      {"Place", widgets::kCmdApply, ""},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(std::span<ui::Button>(d->buttons.data(), d->buttons.size()), kButtons, *d, kWidth, 70,
                             y + kRow + kGap);
  d->SetApplyCallback(place_action, 0);
  d->show();
  d->raise();
  d->FinishBuild();
  d->every.SelectAllAndFocus();
}

}  // namespace tavix::runcontrol
