#include "operator/shell/axis_loader.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "common/le_bytes.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/controller_calls.h"
#include "operator/shell/messages.h"
#include "operator/storage/axis_record.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/dbf_header.h"
#include "operator/storage/dbf_slots.h"
#include "operator/storage/paths.h"
#include "operator/storage/settings_state.h"

namespace tavix::shell {

namespace {

const char* open_error_text(int err) {
  switch (err) {
    case 2: return "File not found.";
    case 3: return "Path not found. Check DATA environment variable";
    case 13: return "Access disallowed.";
    case 22: return "Invalid Argument.";
    case 24: return "Ran out of handles\n Check config.sys 'Files ='";
    default: return nullptr;
  }
}

[[noreturn]] void end_program(int code) {
  seam::run(axis_loader_services().end_program, "AxisLoaderServices::end_program", code);
  std::exit(code);
}

std::string numbered(const char* fmt, int n) {
  char text[Axisdata::kNameLen];
  std::snprintf(text, sizeof text, fmt, n);
  return text;
}

// The descriptor every axis field gets: a real, four digits and three decimals.
widgets::NumericDesc axis_field(const std::string& label) {
  widgets::NumericDesc d{};
  std::snprintf(d.label, sizeof d.label, "%s", label.c_str());
  d.allow_negative = 1;
  d.number_type = widgets::kNumReal;
  d.digits = 4;
  d.decimals = 3;
  d.has_maximum = 0;
  d.has_minimum = 0;
  d.read_only = 0;
  widgets::number_format(d);
  return d;
}

// Stores `record` as axis `axis` of the table and of the engine.
void store(AxisTables& t, int axis, Axisdata record) {
  const auto i = static_cast<std::size_t>(axis);
  if (i >= t.records.size()) return;
  record.axis_number = axis;
  t.records[i] = record;
  (void)controller().set_axis_record(axis, record, false);
}

Axisdata mimic_record(int axis, int board, int port) {
  Axisdata r{};
  r.axis_number = axis;
  r.type = 2048;
  r.display_scale = 15.625f;
  r.internal_scale = 15.625f;
  r.units = 0;
  r.mimic_controller = -1;
  r.mimic_window = 0;
  r.mimic_type = 0;
  r.mimic_scaling = 1.0f;
  r.lookup_control_axis = 0;
  r.board = board;
  r.port = port;
  r.brake = 0;
  r.direction = 0;
  r.zero_at = 0.0f;
  r.trip_limit = 255;
  r.current_limit = 200.0f;
  r.temp_limit = 200.0f;
  r.control_index = -1;
  r.motor_type = 0;
  r.pipe = 0;
  return r;
}

void add_mimic_axes(AxisTables& t, const storage::MainSettings& s) {
  int next = t.first_mimic_axis;
  int count = 0;
  auto add_board = [&](int board, const char* table_name, const char* record_name, int name_offset) {
    for (int port = 1; port <= 4; ++port, ++next, ++count) {
      if (next < 0 || next >= static_cast<int>(t.records.size())) return;
      log_level(10, "Download the mimic axis %d descriptor %d\n", next, count);
      t.names[static_cast<std::size_t>(next)] = numbered(table_name, count + name_offset);
      Axisdata r = mimic_record(next, board, port);
      set_fixed_text(r.name, numbered(record_name, next + 1));
      store(t, next, r);
    }
  };
  for (int board : {s.MimicBoard1, s.MimicBoard2, s.MimicBoard3, s.MimicBoard4}) {
    if (board >= 0) add_board(board, "Mimic %d", "Mimic %d", 1);
  }
  for (int board : {s.AuxMimicBoard1, s.AuxMimicBoard2}) {
    if (board >= 0) add_board(board, "Aux Mimic %d", "Aux Mimic %d", 0);
  }
}

Axisdata new_axis_record(int axis) {
  Axisdata r{};
  r.axis_number = axis;
  r.type = 1;
  r.display_scale = 15.625f;
  r.internal_scale = 15.625f;
  set_fixed_text(r.name, numbered("Axis %d", axis + 1));
  return r;
}

}  // namespace

AxisLoaderServices& axis_loader_services() {
  static AxisLoaderServices s;
  return s;
}

int load_axis_file(int n) {
  const storage::MainSettings& s = storage::main_settings();
  AxisTables& t = axis_tables();
  const std::filesystem::path path = storage::dbf_path(storage::settings_state().config_dir, storage::DbfId::Axis);
  if (std::FILE* f = std::fopen(path.c_str(), "r+b"); f == nullptr) {
    const int err = errno;
    log_error("Axis File %s could not be opened, please contact your programmer.\n", path.c_str());
    if (const char* text = open_error_text(err)) {
      error_box("%s", text);
    } else {
      error_box("Something else wrong? Error value returned %d\n", err);
    }
    return 0;
  } else {
    log_level(10, "Opened the axis data base file OK\n");
    std::fclose(f);
  }

  // Fresh descriptors, zeroed, one per axis field.
  const std::size_t fields = t.records.size();
  t.fields.assign(fields, widgets::NumericDesc{});
  t.names.assign(fields, std::string());

  // Mimic axes follow the soft, camera and take-up axes.
  const bool take_up = s.TuAxNo != -1 && s.TuMajor > 0 && s.TuMinor != -1;
  t.first_mimic_axis = s.SoftAxes + (s.CamInternal ? 1 : 0) + (s.TuAxNo != -1 ? 1 : 0);
  add_mimic_axes(t, s);

  const bool multi_head = storage::istarts_with(s.KineModel, "MVIRUDAVA");
  std::array<int*, 3> lens_axes{&t.focus_axis, &t.zoom_axis, &t.iris_axis};
  for (int* a : lens_axes) *a = -1;
  Axisdata last{};
  bool kept_old = false;
  for (int i = 0; i < n; ++i) {
    if (i >= kMaxLoadedAxes) {
      log_error("More than 50 axes ??? This is an error at present, locked in a loop ? \n");
      break;
    }
    std::array<std::uint8_t, Axisdata::kSize> bytes{};
    Axisdata r{};
    if (storage::read_dbf_slot(path, storage::DbfId::Axis, i, bytes) != storage::SlotResult::Ok ||
        !decode_axisdata(bytes, r)) {
      if (i < kRequiredAxisRecords) {
        log_error("Fatal error, could not read in axis %d data\n", i);
        end_program(1);
      }
      log_level(0, "Error!  Ran out of axes at %d\n", i);
      // The operator's file is kept beside the extended one.
      if (!kept_old) {
        if (!storage::keep_old_dbf(storage::DbfId::Axis)) break;
        kept_old = true;
      }
      r = new_axis_record(i);
      log_level(0, "Adding a new axis to file %d\n", i);
      std::array<std::uint8_t, Axisdata::kSize> out{};
      if (!encode_axisdata(r, out) ||
          storage::write_dbf_slot(path, storage::DbfId::Axis, i, out) != storage::SlotResult::Ok) {
        log_error("Could not add axis %d to %s\n", i, path.c_str());
      }
    } else {
      // Out-of-range stored values never reach the engine.
      r.lookup_curve_ptr = 0;
      storage::sanitize_axis_record(r);
    }
    // Words the disk holds no meaning for start clean.
    r.scratch_476 = {};
    r.words_580 = {};
    if (!multi_head) {
      static constexpr std::array<const char*, 3> kind{"focus", "zoom", "iris"};
      for (int k = 0; k < 3; ++k) {
        if (r.type != 4 + k) continue;
        if (*lens_axes[static_cast<std::size_t>(k)] == -1) {
          *lens_axes[static_cast<std::size_t>(k)] = i;
        } else {
          log_error("Error, there are more than one %s axes %d\n", kind[static_cast<std::size_t>(k)], i);
        }
      }
    }
    const std::string name = fixed_text(r.name);
    if (static_cast<std::size_t>(i) < fields) {
      t.fields[static_cast<std::size_t>(i)] = axis_field(name);
      t.names[static_cast<std::size_t>(i)] = name;
    }
    store(t, i, r);
    last = r;
  }
  for (std::size_t f = static_cast<std::size_t>(std::max(n, 0)); f < fields; ++f) {
    t.fields[f] = axis_field("Not used");
  }

  if (s.CamInternal) {
    const int camera = s.SoftAxes;
    if (static_cast<std::size_t>(camera) < fields) {
      t.names[static_cast<std::size_t>(camera)] = "Camera";
      set_fixed_text(t.records[static_cast<std::size_t>(camera)].name, "Camera");
    }
    const auto& read = axis_loader_services().read_camera_axis_settings;
    if (!read || !read()) log_error("Reading in the Camera as axis data failed\n");
    seam::run(axis_loader_services().set_camera_axis_lines, "AxisLoaderServices::set_camera_axis_lines", camera);
  }
  if (take_up) {
    const int axis = s.SoftAxes + 1;
    if (static_cast<std::size_t>(axis) < fields) t.names[static_cast<std::size_t>(axis)] = "Takeups";
    Axisdata r = last;
    r.type = 256;
    r.board = s.TuMajor;
    r.port = s.TuMinor + 1;
    r.brake = 0;
    r.coeffdata[kSignalGain] = 150.0f;
    r.coeffdata[kTachoGain] = 0.0f;
    r.coeffdata[kIntegralGain] = 0.0f;
    r.max_velocity = r.max_acceleration = r.max_jerk = 10.0f;
    set_fixed_text(r.name, "TakeUps");
    store(t, axis, r);
    t.take_up_axis = axis;
    storage::main_settings().TuAxNo = axis;
  }
  log_level(10, "Successfully inited all the axes %d \n", n);
  return n;
}

}  // namespace tavix::shell
