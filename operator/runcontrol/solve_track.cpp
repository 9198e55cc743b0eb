// Track positions solved for a rig with a track and an extend: the move's
// camera pose at a frame, reached with the extend held at zero, gives the
// track position that keeps the extend home there.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "common/rigdata.h"
#include "common/seam.h"
#include "operator/jobs/job_state.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/link/engine_adapters.h"
#include "operator/link/engine_api.h"
#include "operator/link/engine_status.h"
#include "operator/moveengine/axis_positions.h"
#include "operator/moveengine/cart2axes_kinematics.h"
#include "operator/moveengine/engine_host.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/runcontrol/key_frames.h"
#include "operator/runcontrol/move_transforms.h"
#include "operator/runcontrol/prepare_job.h"
#include "operator/shell/messages.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_edit.h"

namespace tavix::runcontrol {

namespace {

using link::Status;

widgets::CDialogWindow* g_solve_owner = nullptr;

struct TrackRig {
  int track = -1, extend = -1;
};

// The rig's track and extend axes when the track can be solved: both
// assigned to axes of the move and the extend, not the track, the master of
// horizontal travel (the arm models read any other value as the extend held).
std::optional<TrackRig> solvable_rig() {
  const Rigdata* r = engine::engine_host().rig_record();
  if (r == nullptr) return std::nullopt;
  const TrackRig t{r->i32(rig::kAxisTrack), r->i32(rig::kAxisExtend)};
  const int n = engine::move_state().naxes;
  const auto fitted = [n](int a) { return a >= 0 && a < n; };
  if (!fitted(t.track) || !fitted(t.extend) || t.track == t.extend) return std::nullopt;
  if (r->i32(rig::kMasterTrackExtend) != 0) return std::nullopt;
  return t;
}

void refuse_rig() {
  shell::inform_box(
      " THhis function only works when you are in Track Master priority and there is \na valid extend and track "
      "axis assigned");
}

float move_start() { return jobs::job_state().job.f32(jobs::jobf::kMoveStart); }
float move_end() { return jobs::job_state().job.f32(jobs::jobf::kMoveEnd); }

// Normalised time of a frame, held to the move's end.
float solve_time(float frame) {
  const float length = move_end() - move_start();
  if (!(length > 0.0f)) return 0.0f;
  const float u = (frame - move_start()) / length;
  return u > 1.0f ? 1.0f : u;
}

// The track position (display units) that puts the camera where the move
// has it at `frame` with the extend held at zero.
Status solve_at(const TrackRig& rig, float frame, float& track) {
  const int naxes = engine::move_state().naxes;
  std::array<float, engine::kMaxAxes> pos{};
  engine::CartValues cart{};
  const std::span<float> axes(pos.data(), static_cast<std::size_t>(naxes));
  const float u = solve_time(frame);
  // The tracking pose and the axes solved with the track where the move has it.
  if (const Status s = engine::job_host().ttruntime(u, axes, cart, 0); s != 0) return s;
  const float extend = pos[static_cast<std::size_t>(rig.extend)];
  pos[static_cast<std::size_t>(rig.extend)] = 0.0f;
  float distance = cart[15];
  if (const Status s = engine::engine_invkine_extend_held(cart, distance, axes, u); s != 0) return s;
  const engine::AxisScales sc = engine::axis_scales(rig.track);
  track = pos[static_cast<std::size_t>(rig.track)] / sc.internal * sc.display;
  // A pose beyond the arm gives no number: out of reach.
  if (!std::isfinite(track)) return 18;
  log_info("At frame % 6f we found the extend to be %5.4f new track pos %5.4f\n", static_cast<double>(frame),
           static_cast<double>(extend * 100.0f), static_cast<double>(track));
  return 0;
}

Status write_track(const TrackRig& rig, float value) { return link::tio_set_position(&value, rig.track, 1); }

// Keys every `every` frames from the move's start; each lands on the waypoint
// at its frame, or on a new waypoint inserted there.
Status place_track_keys(const TrackRig& rig, const std::vector<float>& frames, const std::vector<float>& values) {
  int at = 0;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const float t = frames[k];
    const int n = engine::move_state().nwayp;
    if (at >= n) at = n - 1;
    float w = 0;
    if (const Status s = link::tio_get_point_v(at); s != 0) return s;
    if (const Status s = link::tio_get_waypoint_time_v(&w); s != 0) return s;
    while (w < t && at < n - 1) {
      ++at;
      if (const Status s = link::tio_get_point_v(at); s != 0) return s;
      if (const Status s = link::tio_get_waypoint_time_v(&w); s != 0) return s;
    }
    if (w < t) {
      log_info("Nextp on place keys exceeded move?  Last Key\n");
    } else if (w > t) {
      if (const Status s = link::tio_insert_waypoint_v(); s != 0) return s;
      if (const Status s = link::tio_set_waypoint_time_v(t); s != 0) return s;
    }
    if (const Status s = write_track(rig, values[k]); s != 0) return s;
    ++at;
  }
  return 0;
}

void solve_action(widgets::CDialogWindow*, int) { (void)solve_track(); }

}  // namespace

Status solve_track() {
  const std::optional<TrackRig> rig = solvable_rig();
  if (!rig) {
    refuse_rig();
    return 1;
  }
  if (engine::move_state().jobflags[0] == 0) {
    shell::error_box("Can only solve track positions of a Target Tracking move\n");
    return 1;
  }
  KeyFrameState& st = key_frame_state();
  const bool keys = st.create_keys != 0;
  if (keys && st.place_keys_every <= 0) {
    shell::error_box("Cannot place every 0 frames??\n");
    return 1;
  }
  if (const Status s = prepjob(kPrepareOnly); s != 0) return s;
  // Turns are counted afresh from the move's start.
  engine::run_initlargeangle(0.0f);

  // Every solve first: the move must not change under the evaluations.
  std::vector<float> frames, values;
  std::vector<int> lines;  // without keys: the waypoint each value goes to
  if (keys) {
    const int every = st.place_keys_every;
    const int count = place_key_count(move_start(), move_end(), every);
    for (int k = 0; k <= count; ++k) frames.push_back(move_start() + static_cast<float>(k * every));
  } else {
    for (int i = 0; i < engine::move_state().nwayp; ++i) {
      float t = 0, old = 0;
      if (link::tio_get_point_v(i) != 0 || link::tio_get_waypoint_time_v(&t) != 0) continue;
      if (st.only_solve_blanks != 0 && link::tio_get_position_v(rig->track, &old) == 0 && !is_blank_value(old)) {
        continue;
      }
      frames.push_back(t);
      lines.push_back(i);
    }
  }
  for (float f : frames) {
    float v = 0;
    if (const Status s = solve_at(*rig, f, v); s != 0) {
      shell::error_box("Cannot solve the track at frame %.0f\n %s\n", static_cast<double>(f),
                       link::engine_error_text(s).c_str());
      return s;
    }
    values.push_back(v);
  }

  jobs::save_undo(kUndoSolveTrack);
  Status status = 0;
  if (keys) {
    status = place_track_keys(*rig, frames, values);
  } else {
    for (std::size_t k = 0; k < lines.size() && status == 0; ++k) {
      if (is_blank_value(values[k])) continue;
      status = link::tio_get_point_v(lines[k]);
      if (status == 0) status = write_track(*rig, values[k]);
    }
  }
  log_info("Stored all the new positions %d\n", static_cast<int>(values.size()));
  seam::run(transform_hooks().refresh_editor, "TransformHooks::refresh_editor");
  seam::run(transform_hooks().set_job_modified, "TransformHooks::set_job_modified");
  return status;
}

widgets::CDialogWindow* solve_track_dialog() { return g_solve_owner; }

void show_solve_track_dialog() {
  if (!solvable_rig()) {
    refuse_rig();
    return;
  }
  if (g_solve_owner != nullptr) {
    g_solve_owner->show();
    g_solve_owner->raise();
    return;
  }
  struct SolveDialog : widgets::CDialogWindow {
    ui::Label label;
    widgets::CNumericEdit every;
    widgets::NumericDesc desc;
    widgets::CCheckBox create_keys, only_blanks;
    std::array<ui::Button, 2> buttons;
  };
  KeyFrameState& st = key_frame_state();
  constexpr int kRow = 24, kGap = 6;
  // The label as wide as its text needs in the dialog font, its field beside it.
  const int label_right = kGap + std::max(124, widgets::button_width_for("Place keys every"));
  const int kWidth = std::max(240, label_right + 110);
  auto made = std::make_unique<SolveDialog>();
  SolveDialog* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Solve Track Positions", kWidth, 5 * (kRow + kGap) + kGap,
                                           &g_solve_owner, 0, nullptr) == nullptr) {
    return;
  }
  widgets::create_label(d->label, *d, ui::Rect{kGap, kGap, label_right, kGap + kRow}, "Place keys every",
                        ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
  d->desc.number_type = widgets::kNumInteger;
  d->desc.digits = 3;
  d->desc.decimals = 0;
  d->desc.value = widgets::BoundNumber(&st.place_keys_every);
  d->every.CreateWithSpin(ui::Rect{label_right, kGap, kWidth - kGap, kGap + kRow}, *d, &d->desc, false);
  int y = kGap + kRow + kGap;
  d->create_keys.Create("Create Keys?", ui::Rect{kGap, y, kWidth - kGap, y + kRow}, d, &st.create_keys,
                        d->NextControlId(), false);
  y += kRow + kGap;
  d->only_blanks.Create("Only Solve Blanks?", ui::Rect{kGap, y, kWidth - kGap, y + kRow}, d, &st.only_solve_blanks,
                        d->NextControlId(), false);
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{
      {"Solve", widgets::kCmdApply, ""},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(std::span<ui::Button>(d->buttons.data(), d->buttons.size()), kButtons, *d, kWidth, 70,
                             y + kRow + kGap);
  d->SetApplyCallback(solve_action, 0);
  d->show();
  d->raise();
  d->FinishBuild();
  d->every.SelectAllAndFocus();
}

}  // namespace tavix::runcontrol
