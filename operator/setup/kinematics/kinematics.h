#pragma once
// The rig's kinematic model: the configured model name turned into a model
// class, the rig record read (KINE.DBF or an old per-model "Kine.*" file),
// the parameter calls that address a class's parameters by index, and the
// download that validates the edited record and puts it in force.
//
// Two records: `rig_setup` is what the Kinematics Setup page edits and Save
// writes; `rig_active` is the record in force (what the engine, the
// controller and the other pages read). Only `download_kinematics` copies
// one to the other.
//
// Window thread only.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/rigdata.h"

namespace tavix::setup {

inline constexpr int kKineClassCount = 13;

// Parameter-call statuses (the engine's error table words them).
inline constexpr int kKineNoModel = 22;
inline constexpr int kKineBadIndex = 23;
inline constexpr int kKineBadType = 24;
inline constexpr int kKineBadSize = 30;
// Reply kind after a name.
inline constexpr int kKineReplyName = 192;

// What the download and the start-up reach outside this module. The rig
// view and the icon grid are not in this build: each is one member.
struct KinematicsServices {
  std::function<void()> mark_job_modified;
  std::function<void()> leave_live_control;
  std::function<void()> set_needmove;
  std::function<void(const Rigdata&)> copy_rig_to_view;
  std::function<void()> rig_view_rebuild;
  std::function<void(std::uint16_t head)> iconic_toggle_head_mode;
  // Resets the 3D rig view's settings after the start-up download.
  std::function<void()> reset_rig_view;
  // The scaling sets' start values for a model of `axes_needed` axes, once
  // the model is read.
  std::function<void(int axes_needed)> scaling_start_values;
};

struct KinematicsState {
  Rigdata rig_setup{};
  Rigdata rig_active{};
  int kine_class = -1;
  int kine_subtype = 0;
  int kine_axes_needed = 0;
  int kine_param_total = 0;
  std::filesystem::path kine_file_path;
  std::string kine_file_name;  // "Kine.*" of the selected model

  // The parameter calls' state.
  std::array<std::int16_t, kKineClassCount> kinems_counts{};
  bool module_selected = false;
  std::int16_t kine_module_class = -1;
  std::int32_t kine_param_count = 0;
  std::int16_t kine_status = 0;
  std::int16_t kine_reply_kind = 0;

  KinematicsServices services;
  KinematicsState() { rig_active.set_i32(rig::kModel, -1); }
};
KinematicsState& kinematics_state();
// Everything back to start (no model); the services are kept unless `all`.
void reset_kinematics(bool all = true);

// The records.
inline Rigdata& rig_setup() { return kinematics_state().rig_setup; }
inline Rigdata& rig_active() { return kinematics_state().rig_active; }
// The class in force: -1 with no model.
int kinematic_model_class();

// ---- Parameter calls (each leaves its status in `kine_status`) ----
void init_kinems_counts();
int select_kine_module(const std::int16_t* cls);
// Low byte: status; second byte: the parameter's type code.
int get_kine_param_value(std::int16_t n, void* out);
// `out` holds at least 32 bytes: the label, at most 30 characters.
int get_kine_param_name(std::int16_t n, char* out);
int set_kine_param(std::int16_t type, std::int16_t n, const void* in);
// The engine API's by-value forms: integers travel as floats.
int kine_param_by_value(std::int16_t n, char* name32, int* type, float* value);
int set_kine_param_by_value(std::int16_t n, int type, float value);
// Bytes a type code carries: 32 one, 64 two, 96 and 128 four, 160 eight; 0 otherwise.
int kine_type_size(int type);

// ---- Model selection and the record's files ----
struct ModelChoice {
  int cls = -1;
  int subtype = 0;
  int axes_needed = 0;
  const char* file = nullptr;
};
// The row the (upper-cased) name matches, with the sub-type; cls -1 when none.
ModelChoice match_kinematics_model(const std::string& upper_name, int previous_subtype);
void select_kinematics_model();
void read_kinematics();
// Reads the record into `rig_setup` and `rig_active`; 1 on success, else 0.
int read_kine_file();
// The rig record at start-up after the controller is up.
void init_kinematics_carts();
// Validates `rig_setup`, puts it in force and sends it; `repaint` (may be
// empty) repaints the page that asked.
void download_kinematics(const std::function<void()>& repaint);
void redownload_kinematics();

}  // namespace tavix::setup
