#pragma once
// Lens, external camera and camera-axis records on their way to the
// controller: what the operator program works out before sending (metres,
// the focal length squared, the minimum object distance, the lookup curves of
// its own copy of lens slot 0), the lens axes a customised lens carries, the
// checks and warnings, and the reverse reads for the setup pages.
//
// Window thread only.

#include <array>
#include <cstdint>
#include <functional>

#include "common/axisdata.h"
#include "common/camaxdat.h"
#include "common/cameradata.h"
#include "common/lensdata.h"
#include "common/rigdata.h"
#include "root/curves/lens_model.h"

namespace tavix::link {

inline constexpr int kLensCopySlots = 8;
inline constexpr int kLensAxes = 4;  // focus, zoom, iris, a fourth lens axis

// What the lens and camera records read from the rest of the program; the
// composition root fills it. Unset members: no rig record, no lens
// coefficient entry (the table offset stays with the lens record), lines of
// the built-in core's log go to the program's log, no camera-axis maker.
struct LensSetupEnv {
  std::function<const Rigdata*()> rig;
  std::function<void(int coef, float value)> set_lens_coef;
  std::function<void(const char* line)> core_print;
  // Builds the camera axis's axis record from the camera-as-an-axis record.
  std::function<bool(const Camaxdat&, Axisdata&)> make_axis_record;
  std::function<int()> selected_lens;  // the lens number the operator chose
};

struct LensSetupState {
  std::array<root::LensModel, kLensCopySlots> copy;  // the operator program's own lens slots
  std::array<Axisdata, kLensAxes> lens_axes{};        // the current lens axes
  bool lens_changed = false;
  LensSetupEnv env;
};
LensSetupState& lens_setup_state();
void reset_lens_setup(bool all = true);

// Prepares and sends a lens as lens 0 (the slot argument is not used), with
// its customised lens axes when `allow_axes` and the axis records are given
// (`axes` may be null). Returns 0.
std::int16_t tio_download_lens(int slot, const Lensdata* lens, std::array<Axisdata, kLensAxes>* axes, bool allow_axes);
// Lens slot n of the program's copy back in the operator's form, with the
// customised lens axes read into `axes` (may be null). Returns 0.
std::int16_t tio_prepare_lens(int n, Lensdata* lens, std::array<Axisdata, kLensAxes>* axes);

// Sends the external camera record (Sync Type clamped in the caller's record
// too); returns the send's status.
std::int16_t tio_download_camera(Cameradata* record);
// Copies the controller-filled fields of the controller's camera record into
// `record`; returns 0.
std::int16_t tio_upload_camera(Cameradata* record);
// Builds the camera axis's record from `camera` into the axis table and
// stores and sends it; returns the last status. Nothing for an axis below 0.
std::int16_t tio_set_camera_axis(Camaxdat* camera, int axis, int send);
// Reads the camera axis back (nothing is refreshed from it); returns 0.
std::int16_t tio_upload_camera_axis(Camaxdat* camera, int axis);

}  // namespace tavix::link
