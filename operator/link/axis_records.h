#pragma once
// Axis setup records between the operator's form and the controller's: the
// type choice becomes the controller's type flag, scales become signed
// internal counts, board numbers follow the controller's board chain and
// ports count from 0. Keeps the operator program's mirror of the controller's
// axis table and the program-wide axis roles (camera, shutter, and focus,
// zoom and iris per camera head).
//
// Window thread only.

#include <array>
#include <cstdint>
#include <functional>

#include "common/axisdata.h"

namespace tavix::link {

inline constexpr int kAxisTableSize = 32;
inline constexpr int kHeads = 8;

// What the conversions read from the rest of the program; the composition
// root fills it. Unset members read as: rig model 0, every board of the newer
// kind, mimic mode off, nothing marked.
struct AxisSetupEnv {
  std::function<int()> rig_model;                // first word of the setup's rig record
  std::function<int(int board)> board_type;      // 0 for the newer axis boards
  // The board kind of a board channel (1..15) the boards report; 64 marks a
  // Vesk board. Unset: 64, as the table holds before the boards answer.
  std::function<int(int board)> board_kind;
  std::function<bool()> mimic_mode;              // the job's mimic mode is on
  std::function<void()> mark_job_modified;
  // The axis the camera set-up names as the camera (-1 none): its record
  // keeps the camera's type 8, where any other axis's type 8 is a shutter.
  std::function<int()> camera_axis;
  // The axis number of the first mimic input, worked out at start-up (-1:
  // no mimic board). Unset: the state's own first_mimic_input.
  std::function<int()> first_mimic_input;
};

struct AxisTableState {
  std::array<Axisdata, kAxisTableSize> table{};  // the controller's form
  bool axis_data_changed = false;
  int camera_axis = -1;
  int named_camera = -1;  // the axis the camera set-up last sent as the camera
  int shutter_axis = -1;
  int focus_axis = -1;  // the program's focus axis
  std::array<int, kHeads> focus{};
  std::array<int, kHeads> zoom{};
  std::array<int, kHeads> iris{};
  int first_mimic_input = -1;  // -1: no mimic board
  AxisSetupEnv env;
  AxisTableState() { focus.fill(-1), zoom.fill(-1), iris.fill(-1); }
};
// The one table (a plain object: the editor's cell reads look up an axis's
// role in it).
extern AxisTableState g_axis_table;
inline AxisTableState& axis_table_state() { return g_axis_table; }
// A clean table and roles; the environment is kept unless `all`.
void reset_axis_table(bool all = true);

// Controller type flag of an operator `Type` (-1 for a type with none).
std::int32_t controller_type_flag(std::int32_t type);
// Operator `Type` of a controller flag (-1 for a flag with none).
std::int32_t operator_type(std::int32_t flag);

// Board numbers between the operator's numbering and the controller's.
// `kind` is the axis's controller type flag, or 8 for an output; `aux` is
// not 0 for an axis on the auxiliary pipe.
int board_to_controller(int board, std::int32_t kind, int aux);
int board_from_controller(int board, std::int32_t kind, int aux);

// Converts, stores and (when the low byte of `send` is not 0) sends axis n's
// record; corrects the caller's record in place. The table takes the record
// only when it is not sent or its send succeeded. Returns the last status.
std::int16_t tio_set_axis_record(int n, Axisdata* record, int send);
// Axis n of the table in the operator's form (the Motor Type already in the
// caller's record picks the scale factor). Returns the last status.
std::int16_t tio_download_axis(int n, Axisdata* record);
// Sends axis n's 92-byte coefficient block with its first three gains scaled
// for the gain divisor.
std::int16_t tio_send_coefficients(const void* block92, int n, int divisor);

}  // namespace tavix::link
