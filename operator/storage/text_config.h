#pragma once
// Text configuration files: sections of key lines, each opened by a title
// line ("Internal_Camera", "External_Camera", "Kinematics", "Miscellaneous"
// or an axis name), imported into the live settings, refreshed in place with
// the current values, or written fresh; the single-axis files of the axis
// setup page; and "Frameout.ini" and "Timecoder.ini" in the configuration
// folder. Keys go through the resource tables (resource_table.h,
// config_keys.h). Runs on the window thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/axisdata.h"
#include "common/lensdata.h"

namespace tavix::storage {

enum ConfigSectionId : int {
  kInternalCameraSection = 0,
  kExternalCameraSection = 1,
  kKinematicsSection = 2,
  kMiscellaneousSection = 3,
  kAxisSection = 4,
  kSectionsEnd = -1,       // end of file, nothing read
  kIllegalLine = -2,
};

// One parameter of the selected kinematics model; types 64 (int16), 96
// (int32), 128 (float), 160 (double). Parameter 0's name is the model's
// title and its value the number of parameters.
struct KineParam {
  std::string name;
  int type = 0;
  double value = 0;
};

// What the text files need of the engine, the controller link and the
// windows. Empty members do nothing (fetches then fail).
struct TextConfigServices {
  // The configured axes' names (the first SoftAxes entries of the table).
  std::function<std::vector<std::string>()> axis_names;
  // Axis n's record: axis.dbf's, overwritten with the host axis table's.
  std::function<bool(int axis, Axisdata& out)> fetch_axis;
  // Stores axis n's record in the host table and sends it to the controller.
  std::function<void(int axis, const Axisdata& rec)> store_axis;
  // Rebuilds and sends the camera axis from the camera-as-an-axis record.
  std::function<void()> apply_camera_axis;
  // Refreshes the controller-filled fields of the external camera record.
  std::function<void()> upload_camera;
  // Sends the external camera record.
  std::function<void()> download_camera;
  // Miscellaneous values from and to the move record (sent on apply).
  std::function<void()> fetch_misc_settings;
  std::function<void()> apply_misc_settings;
  // Kinematics model parameters: 0 on success, else a status.
  std::function<int(int index, KineParam& out)> get_kine_param;
  std::function<int(int index, const KineParam& in)> set_kine_param;
  std::function<void()> redownload_kinematics;
  // Lens n with its focus axis record; false when it cannot be fetched.
  std::function<bool(int lens, Lensdata& lens_out, Axisdata& focus_out)> fetch_lens;
  std::function<int()> lens_count;
  std::function<void(const std::filesystem::path&)> add_recent_file;
  std::function<void()> redraw_main_window;
  // The "Export To" file name, and asking the operator for one.
  std::function<std::string()> export_to;
  std::function<std::string()> choose_export_to;
  // The axis setup page's working record (single-axis files).
  std::function<void(const Axisdata&)> set_axis_work;
};

TextConfigServices& text_config_services();
void reset_text_config_services();

// Reads lines from the stream's position until a title line, an illegal line
// or the end; counts the lines read (comments not counted, the title
// included), gives the axis index of an axis title (else -1) and seeks back.
// The section id; 0 at the end after reading lines; -1 at the end without;
// -2 on an illegal line.
int find_config_section(std::istream& in, int& line_count, int& axis_index);

// 1 when at least one section was imported, 0 when none, -2 when an illegal
// line stopped the import.
int import_config_file(const std::filesystem::path& path);
// Refreshes an existing text configuration file with the current values,
// keeping path + ".old" with its previous contents. Same codes.
int update_config_file(const std::filesystem::path& path);

// Kinematics section: sets each named parameter; false when a parameter
// cannot be fetched from the model.
bool read_kinematics_section(std::istream& in, int line_limit);
// Writes each key line of the input section with the parameter's own name
// and current value. 1, or the model's status.
int rewrite_kinematics_section(std::ostream& out, int line_limit, std::istream& in);

// Writers: 1, or 0 when an axis or lens cannot be fetched.
int write_axes_config(std::ostream& out);
int write_axis_section(std::ostream& out, int axis);
int write_lens_listing(std::ostream& out);
int write_kinematics_listing(std::ostream& out);
// Appends one axis section to the "Export To" file (asking for one when none
// is set); 0 when no file is chosen.
int export_axis_section(int axis);

// The axis setup page's single-axis files.
void write_axis_text_file(const Axisdata& rec, const std::filesystem::path& path);
void read_axis_text_file(const std::filesystem::path& path);

// True with the line when the next line begins with "#"; otherwise the
// position is restored.
bool read_header_comment(std::istream& in, std::string& line);

// "Frameout.ini" and "Timecoder.ini" in the configuration folder; a write
// answers false when the file could not be written (the old one stays).
void read_frameout_ini();
bool write_frameout_ini();
void read_timecoder_ini();
bool write_timecoder_ini();

}  // namespace tavix::storage
