#pragma once
// What the move engine needs from the rest of the operator program: the
// controller link (its print routine, the run state and the camera-axis
// command) and the values of the axis, lens and rig setup. The operator
// program installs its implementation at start-up; until then the engine runs
// against a host with no axes, no lenses, no rig and no controller, so every
// entry that needs one of them answers with its status rather than a guess.
//
// Everything here runs on the operator program's window thread.

#include <cstdint>

#include "common/axisdata.h"
#include "common/cartdata.h"
#include "common/movedata.h"
#include "common/rigdata.h"
#include "root/curves/lens_model.h"

namespace tavix::engine {

// One lens slot of the lens setup: its focus, zoom and iris axes (-1 when
// none), its lens (record and lookup curves) and the gate value passed to the
// zoom conversions.
struct LensRole {
  int focus_axis = -1;
  int zoom_axis = -1;
  int iris_axis = -1;
  const root::LensModel* lens = nullptr;
  float gate = 0.0f;
};

inline constexpr int kLensSlots = 8;

class EngineHost {
 public:
  virtual ~EngineHost() = default;

  // ---- Controller link ----
  // Writes one engine log line ("Z:", "W:", "R:", "O:" ...) to the built-in
  // core's print routine.
  virtual void win_print_message(const char* line) = 0;
  // Asks the controller for its run state; returns the link status (0 ok).
  virtual std::uint16_t ctl_run_state(std::int16_t* state) = 0;
  // Sends the camera-axis mode; returns the controller's status.
  virtual std::uint16_t ctl_set_camera_axis(std::int16_t mode) = 0;
  // The six values the controller kept of the last mimic learn with a
  // pre-roll; returns the link status (7: no controller to ask).
  virtual std::uint16_t ctl_mimic_insert_info(float* /*out6*/) { return 7; }

  // ---- Axis, lens and rig setup ----
  // The engine form of axis n's setup record, or null when there is no such axis.
  virtual const Axisdata* axis_record(int axis) const = 0;
  // The rig kinematics record, or null when none is set up.
  virtual const Rigdata* rig_record() const = 0;
  // The same record for the engine to write the large-angle references into
  // (the kinematics read them from it); null when none is set up.
  virtual Rigdata* writable_rig() { return nullptr; }
  // Lens slot 0..7 of the lens setup.
  virtual LensRole lens_role(int slot) const = 0;

  // ---- Curve services of the built-in controller core ----
  // Mimic state of axis n as the curve subsystem keeps it (0 when none).
  virtual std::int16_t axis_mimic_state(int axis) const = 0;
  // The setup record of Cartesian axis n, or null when there is none.
  virtual const Cartdata* cart_record(int /*n*/) const { return nullptr; }
  // Mimic state of Cartesian value n (0..23), 0 when none.
  virtual std::int16_t cart_mimic_state(int /*n*/) const { return 0; }
  // Move-time step per tick at normalised move time t for the move record
  // `record` (its run range, tick count, frame rate, default step and camera
  // speed mode; stepped camera timing).
  virtual double camspeedratio(double t, const Movedata& record) = 0;
};

// The installed host (never null).
EngineHost& engine_host();
// Installs a host (nullptr: the empty host); the caller keeps ownership and
// keeps it alive while installed. Returns the previous one. The host belongs
// to the engine's module state: reset_move_state() goes back to the empty host.
EngineHost* set_engine_host(EngineHost* host);

// printf-style engine log line through the host's print routine.
void engine_print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tavix::engine
