#include "operator/link/lens_records.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/blank.h"
#include "common/engine_error.h"
#include "common/log.h"
#include "common/seam.h"
#include "common/text_format.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_status.h"
#include "operator/link/link_host.h"
#include "operator/storage/config_keys.h"

namespace tavix::link {

namespace {

LensSetupState g_lens;

// The engine's lens coefficient that takes the lens's table offset.
constexpr int kTableOffsetCoef = 12;

std::string text_of(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string text_of(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  return text;
}

std::string lens_name(const Lensdata& l) { return std::string(l.lens_name.data(), strnlen(l.lens_name.data(), l.lens_name.size())); }

void core_print(const std::string& line) {
  if (g_lens.env.core_print)
    g_lens.env.core_print(line.c_str());
  else
    log_info("%s", line.c_str());
}

int rig_model() {
  const Rigdata* rig = seam::ask(g_lens.env.rig, "LensSetupEnv::rig", nullptr);
  return rig != nullptr ? rig->model() : 0;
}

// The lens's own setup of one lens axis, taken over the axis's identity.
void take_identity(Axisdata& lens_axis, const Axisdata& current) {
  lens_axis.type = current.type;
  lens_axis.board = current.board;
  lens_axis.port = current.port;
  lens_axis.control_mode = current.control_mode;
  lens_axis.name = current.name;
}

bool usable(const Axisdata& a) {
  return a.internal_scale != 0.0f && a.display_scale > 0.0f && a.max_velocity > 0.0f && a.coeffdata[0] != 0.0f;
}

struct LensAxisKind {
  const char* refusal;
  const char* failed;
};

const LensAxisKind kFocus{
    "Invalid axis data for the focus contained in this lens.  Please correct.\nLook in the 'Focus Axis Setup' for zero "
    "values in scaling or velocity or tuning.\nPossibly the 'Customised Focus?' flag should not have been checked.",
    "Downloading focus axis settings failed"};
const LensAxisKind kZoom{
    "Invalid axis data for the zoom contained in this lens.  Please correct.\nLook in the 'Zoom Axis Setup' for zero "
    "values in scaling, velocity or tuning.\nPossibly the 'Customised Zoom?' flag should not have been checked.",
    "Downloading zoom axis settings failed"};
const LensAxisKind kIris{
    "Invalid axis data for the iris contained in this lens.  Please correct.\nLook in the 'Iris Axis Setup' for zero "
    "values in scaling, velocity or tuning.\nPossibly the 'Customised Iris?' flag should not have been checked.",
    "Downloading iris axis settings failed"};

// Checks the lens's axis record and sends it to `axis`; a record that would
// leave the axis unscaled or untuned is refused with its window.
void send_lens_axis(const LensAxisKind& kind, Axisdata& lens_axis, int axis) {
  if (!usable(lens_axis)) {
    link_host().error_box(kind.refusal);
    return;
  }
  const std::int16_t s = tio_set_axis_record(axis, &lens_axis, 1);
  if (s != 0) {
    log_error("%s; ", kind.failed);
    print_engine_error(s);
  }
}

}  // namespace

LensSetupState& lens_setup_state() { return g_lens; }

void reset_lens_setup(bool all) {
  LensSetupEnv env = std::move(g_lens.env);
  for (root::LensModel& m : g_lens.copy) {
    m.iris_curve.reset();
    m.zoom_field_curve.reset();
    m.zoom_curve.reset();
    m.third_curve.reset();
    m.fifth_curve.reset();
    m.data = Lensdata{};
  }
  g_lens.lens_axes = {};
  g_lens.lens_changed = false;
  g_lens.env = all ? LensSetupEnv{} : std::move(env);
}

std::int16_t tio_download_lens(int /*slot*/, const Lensdata* given, std::array<Axisdata, kLensAxes>* axes,
                               bool allow_axes) {
  if (given == nullptr) return 0;
  AxisTableState& roles = axis_table_state();
  seam::run(roles.env.mark_job_modified, "AxisSetupEnv::mark_job_modified");
  Lensdata lens = *given;
  lens.min_object_distance = lens.focal_length / 1000.0f;
  const bool multi_head = rig_model() == 9;

  // Focus axes: head 0, and on a multi-head rig every head that has one.
  if (allow_axes && axes != nullptr && lens.customised_focus != 0 && roles.focus[0] >= 0) {
    for (int head = 0; head < (multi_head ? kHeads : 1); ++head) {
      const int axis = roles.focus[static_cast<std::size_t>(head)];
      if (axis < 0) continue;
      Axisdata& fa = (*axes)[0];
      Axisdata current;
      current.motor_type = fa.motor_type;
      (void)tio_download_axis(axis, &current);
      take_identity(fa, current);
      fa.control_index = static_cast<std::int16_t>(head);
      if (head == 0 && fa.display_scale != 0.0f) {
        const float travel = fa.max_limit / fa.display_scale * fa.internal_scale;
        if (travel > 0.0f) {
          lens.min_object_distance = lens.focal_length * lens.focal_length / 1000000.0f / travel;
          if (lens.min_object_distance < lens.focal_length / 1000.0f) {
            lens.min_object_distance = lens.focal_length / 1000.0f;
            core_print(text_of("Minimum focus went through 1:1, minimum object distance being set to %4.3f m\n",
                               static_cast<double>(lens.min_object_distance)));
          }
        }
      }
      send_lens_axis(kFocus, fa, axis);
    }
  } else {
    const int selected = seam::ask(g_lens.env.selected_lens, "LensSetupEnv::selected_lens", 0);
    log_level(3, "No axis downloaded for this lens not Ringfoc or no focus axis %d or lensnumber %d != lensno %d\n",
              roles.focus[0], lens.lens_number, selected);
  }
  // Zoom axes, the same way, without the distance step.
  if (allow_axes && axes != nullptr && lens.customised_zoom != 0 && roles.zoom[0] >= 0) {
    for (int head = 0; head < (multi_head ? kHeads : 1); ++head) {
      const int axis = roles.zoom[static_cast<std::size_t>(head)];
      if (axis < 0) continue;
      Axisdata& za = (*axes)[1];
      Axisdata current;
      current.motor_type = za.motor_type;
      (void)tio_download_axis(axis, &current);
      take_identity(za, current);
      za.control_index = static_cast<std::int16_t>(head);
      log_level(3, "Download the zoom axis setups to axis %d\n", axis);
      send_lens_axis(kZoom, za, axis);
    }
  }
  // The iris axis (one).
  if (allow_axes && axes != nullptr && lens.customised_iris != 0 && roles.iris[0] >= 0) {
    const int axis = roles.iris[0];
    Axisdata& ia = (*axes)[2];
    Axisdata current;
    current.motor_type = ia.motor_type;
    (void)tio_download_axis(axis, &current);
    log_level(3, "Now modify the lens config to match\n");
    take_identity(ia, current);
    log_level(1, "Download the iris axis setups to axis %d\n", axis);
    send_lens_axis(kIris, ia, axis);
  }

  if (lens.measure_optical_offset > 1.0f && !storage::main_settings().TableFocus)
    link_host().warning_box(" A Measure offset greater than 1.0 is unusual \n don't forget it is in metres.");
  if (!(lens.focal_length >= 1.0f)) lens.focal_length = 1.0f;
  const float metres = lens.focal_length / 1000.0f;
  if (metres > 0.2f)
    link_host().warning_box(text_of("Downloading suspicious focal length %4.3fmm on lens %s\n",
                                    static_cast<double>(lens.focal_length), lens_name(lens).c_str()));
  lens.focal_length = metres;
  lens.focal_length_sq = metres * metres;
  seam::run(g_lens.env.set_lens_coef, "LensSetupEnv::set_lens_coef", kTableOffsetCoef, lens.table_offset);

  // The program's own copy: slot 0 with its lookup curves, built as the
  // controller builds them.
  for (float& v : lens.zoom_focal_lengths)
    if (!is_blank_value(v)) v /= 1000.0f;
  root::LensModel& copy = g_lens.copy[0];
  copy.data = lens;
  (void)root::lens_build_curves(copy);
  lens.zoom_field_points = copy.data.zoom_field_points;
  lens.focal_length_points = copy.data.focal_length_points;
  lens.iris_points = copy.data.iris_points;
  lens.third_points = copy.data.third_points;
  if (const Rigdata* rig = seam::ask(g_lens.env.rig, "LensSetupEnv::rig", nullptr)) root::lensnode(*rig, lens);
  copy.data.node_offset = lens.node_offset;
  g_lens.lens_changed = true;
  const std::uint16_t s = ctl_send_lens_data(0, &lens);
  if (s != 0) {
    log_error("Error downloading lens; ");
    print_engine_error(s);
  }
  if (axes != nullptr) g_lens.lens_axes = *axes;
  return 0;
}

std::int16_t tio_prepare_lens(int n, Lensdata* lens, std::array<Axisdata, kLensAxes>* axes) {
  if (lens == nullptr || n < 0 || n >= kLensCopySlots) return 0;
  const Lensdata& slot = g_lens.copy[static_cast<std::size_t>(n)].data;
  if (slot.focal_length > 0.2f)
    link_host().warning_box(text_of("Suspicious focal length %4.3fmm on lens %s\n",
                                    static_cast<double>(slot.focal_length * 1000.0f), lens_name(slot).c_str()));
  *lens = slot;
  const AxisTableState& roles = axis_table_state();
  const int focus = roles.focus[0], zoom = roles.zoom[0], iris = roles.iris[0];
  if (axes != nullptr) {
    if (lens->customised_focus != 0 && focus >= 0) (void)tio_download_axis(focus, &(*axes)[0]);
    if (lens->customised_zoom != 0 && zoom >= 0) (void)tio_download_axis(zoom, &(*axes)[1]);
    if (lens->customised_iris != 0 && iris >= 0) (void)tio_download_axis(iris, &(*axes)[2]);
  }
  // Only the focal lengths were divided on the way out: only they come back.
  for (float& v : lens->zoom_focal_lengths)
    if (!is_blank_value(v)) v *= 1000.0f;
  const auto to_display = [](float* values, std::size_t count, int axis) {
    Axisdata a;
    (void)tio_download_axis(axis, &a);
    if (a.internal_scale == 0.0f) return;
    for (std::size_t i = 0; i < count; ++i)
      if (!is_blank_value(values[i])) values[i] *= a.display_scale / a.internal_scale;
  };
  if (zoom >= 0) to_display(lens->zoom_positions.data(), lens->zoom_positions.size(), zoom);
  if (iris >= 0) to_display(lens->iris_positions.data(), lens->iris_positions.size(), iris);
  lens->focal_length *= 1000.0f;
  return 0;
}

std::int16_t tio_download_camera(Cameradata* record) {
  if (record == nullptr) return 0;
  AxisTableState& roles = axis_table_state();
  seam::run(roles.env.mark_job_modified, "AxisSetupEnv::mark_job_modified");
  record->sync_type = std::clamp(record->sync_type, 0, 1);
  Cameradata c = *record;
  c.output_board = board_to_controller(static_cast<std::int16_t>(c.output_board), 8, 0);
  if (storage::main_settings().NetworkDirect == 0) c.sync_source = board_to_controller(c.sync_source, 1, 0);
  c.output_port -= 1;
  return static_cast<std::int16_t>(ctl_send_camera_data(&c));
}

std::int16_t tio_upload_camera(Cameradata* record) {
  if (record == nullptr) return 0;
  Cameradata c;
  if (ctl_get_camera_data(&c) != 0) return 0;  // nothing the controller filled
  record->controller_word_52 = c.controller_word_52;
  record->controller_56 = c.controller_56;
  record->controller_88 = c.controller_88;
  return 0;
}

std::int16_t tio_set_camera_axis(Camaxdat* camera, int axis, int send) {
  if (camera == nullptr || axis <= -1) return static_cast<std::int16_t>(ctl_last_status());
  if (camera->encoder_lines < 10.0f) {
    log_info("Camera axis being set with %d encoder lines, changed to 10\n", static_cast<int>(camera->encoder_lines));
    camera->encoder_lines = 10.0f;
  }
  if (!g_lens.env.make_axis_record) return static_cast<std::int16_t>(keep_status(E_UNIMPLEMENTED));
  Axisdata r;
  if (!g_lens.env.make_axis_record(*camera, r)) return static_cast<std::int16_t>(keep_status(E_UNIMPLEMENTED));
  // This axis is the camera: its record keeps the camera's type.
  axis_table_state().named_camera = axis;
  return tio_set_axis_record(axis, &r, send);
}

std::int16_t tio_upload_camera_axis(Camaxdat* /*camera*/, int axis) {
  if (axis == -1 || (axis & 0x8000) != 0) return 0;
  Axisdata r;
  (void)tio_download_axis(axis, &r);
  return 0;
}

}  // namespace tavix::link
