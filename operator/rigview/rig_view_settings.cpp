/*
 * Keeps the rig view's display settings, supplies the ground-glass table, saves and loads the two
 * resource files, and passes cube settings to the scene. Both file kinds go through the same
 * helpers: a dialog picks the path, a table is written or read, and a box reports the outcome. The
 * file functions can also be called directly with a path, in which case they show no dialog and
 * return the reason for a failure. Loading fills the storage tables; moving the scene cubes is a
 * separate step, `apply_scene_objects`.
 */
#include "operator/rigview/rig_view_settings.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/log.h"
#include "common/seam.h"
#include "operator/rigview/rig_view_services.h"
#include "operator/rigview/scene_cubes.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/paths.h"
#include "operator/storage/resource_table.h"
#include "platform/ui/dialogs.h"

namespace tavix::rigview {

namespace {

// Its constructor reads `kFormats`, defined further down; that works because a constexpr table is
// ready before any constructor runs at start-up.
RigViewSettings g_settings;

// A row's index is the format number and matches the number in its name, so rows must not be
// reordered. Sizes are multiplied by the last value to get millimetres: 0.981 * 25.4 is about
// 24.9. Row 22 is already in millimetres and therefore has the factor 1.0. A pair of zeros means
// that frame line is absent.
constexpr std::array<GroundGlassFormat, kGroundGlassFormatCount> kFormats{{
    {" Custom ", {0.981f, 0.735f, 0.945f, 0.709f, 0.832f, 0.624f, 25.4f}},
    {"1) S35 Pana Large TV________.900 x .676", {0.981f, 0.735f, 0.9f, 0.676f, 0, 0, 25.4f}},
    {"2) S35 Pana Mid TV__________.832 x .624", {0.981f, 0.735f, 0.832f, 0.624f, 0, 0, 25.4f}},
    {"3) S35 Arri TV______________.925 x .689", {0.981f, 0.735f, 0.925f, 0.689f, 0.886f, 0.665f, 25.4f}},
    {"4) S35 Big TV_______________.960 x .700", {0.981f, 0.735f, 0.96f, 0.7f, 0.864f, 0.63f, 25.4f}},
    {"5) S35 SMPTE TV Trans_______.792 x .594", {0.981f, 0.735f, 0.792f, 0.594f, 0, 0, 25.4f}},
    {"6) S35 1.78_________________.945 x .532", {0.981f, 0.735f, 0.945f, 0.532f, 0, 0, 25.4f}},
    {"7) S35 1.85_________________.945 x .511", {0.981f, 0.735f, 0.945f, 0.511f, 0, 0, 25.4f}},
    {"8) S35 1.66_________________.945 x .569", {0.981f, 0.735f, 0.945f, 0.569f, 0, 0, 25.4f}},
    {"9) S35 2.35_________________.945 x .402", {0.981f, 0.735f, 0.945f, 0.402f, 0, 0, 25.4f}},
    {"10) S35 2.40_________________.945 x .394", {0.981f, 0.735f, 0.945f, 0.394f, 0, 0, 25.4f}},
    {"11) S35 2.35/2.40____________.945 x .394", {0.981f, 0.735f, 0.945f, 0.402f, 0.945f, 0.394f, 25.4f}},
    {"12) S35 HD 1.78/1.33_________.945 x .532", {0.981f, 0.735f, 0.945f, 0.532f, 0.708f, 0.532f, 25.4f}},
    {"13) Vista 2.40 S35 2.40______1.461 x 1.096", {1.465f, 0.991f, 1.407f, 0.586f, 0.945f, 0.394f, 25.4f}},
    {"14) 1.78HD Viper 2/3in_______.581 x .327", {0.581f, 0.327f, 0.523f, 0.294f, 0, 0, 25.4f}},
    {"15) 1.78HD Viper w/TV________.581 x .327", {0.581f, 0.327f, 0.523f, 0.294f, 0.392f, 0.294f, 25.4f}},
    {"16) Genesis 27mm Chip________.930 x .523 ", {0.93f, 0.523f, 0.837f, 0.471f, 0, 0, 25.4f}},
    {"17) F23  2/3 3Chip____________9.6 x 5.39(mm)", {0.378f, 0.212f, 0.34f, 0.191f, 0, 0, 25.4f}},
    {"18) F35 35mm Chip____________23.62 x 13.3(mm)", {0.93f, 0.524f, 0, 0, 0, 0, 25.4f}},
    {"19) Red Full Chip____________24.4 x 13.7(mm)", {0.961f, 0.539f, 0, 0, 0, 0, 25.4f}},
    {"20) Red 4k__2.35_____________22.2 x 12.5(mm)", {0.961f, 0.539f, 0, 0, 0, 0, 25.4f}},
    {"21) Red 4K_16x9_4x3_5%_______24.4 x 13.7(mm)", {0.871f, 0.49f, 0.827f, 0.466f, 0.621f, 0.466f, 25.4f}},
    {"22) Red 4K_16x9_+_2HD________24.4 x 13.7(mm)", {24.4f, 13.7f, 22.2f, 12.6f, 21.19f, 11.83f, 1.0f}},
    {"23) Red 2K_________less than_24.4 x 13.7(mm)", {0.961f, 0.539f, 0, 0, 0, 0, 25.4f}},
    {"24) Phantom XX_______________24.4 x 13.7(mm)", {0.961f, 0.539f, 0.865f, 0.485f, 0, 0, 25.4f}},
    {"25) Super 16mm 1.85 TV_______.493 x .292", {0.493f, 0.292f, 0.463f, 0.251f, 0.338f, 0.251f, 25.4f}},
    {"26) 16mm TV??_______________.493 x .292", {0.493f, 0.371f, 0.463f, 0.348f, 0.463f, 0.25f, 25.4f}},
}};

constexpr const char* kDrawRigHeader = "# Draw Rig Settings Resource File\n\n";
constexpr const char* kCgObjectsHeader = "# CG Objects Resource File\n\n";
constexpr int kReadLineLimit = 1000;

bool write_table(const std::filesystem::path& path, storage::ResourceTable table, const char* header,
                 std::string* reason) {
  // Cleared first so that an error left by some earlier call is not reported as the reason. If the
  // write fails without setting errno, the general text is used instead.
  errno = 0;
  if (storage::write_resource_file(path, table, header)) return true;
  if (reason != nullptr) *reason = errno != 0 ? std::strerror(errno) : "it could not be written";
  return false;
}

bool read_table(const std::filesystem::path& path, storage::ResourceTable table, std::string* reason) {
  errno = 0;
  // Only a negative result is a failure; zero counts as a successful read.
  if (storage::read_resource_file(path, table, kReadLineLimit) >= 0) return true;
  if (reason != nullptr) *reason = errno != 0 ? std::strerror(errno) : "it could not be opened";
  return false;
}

// Returns whether a file was chosen, not whether it worked: a failed write or read shows its own
// error box and still gives true. `header` and `saved` matter only when saving, `log_line` and
// `read_in` only when reading. `log_line` is used as a format and must hold one %s for the path.
bool choose_file(bool save, const char* save_title, const char* open_title, const char* saved, const char* read_in,
                 const char* log_line, storage::ResourceTable table, const char* header) {
  constexpr const char* kFilter = "Ini files (*.ini);;All Files (*)";
  const std::string folder = storage::home_folder();
  std::optional<std::string> path = save ? ui::save_file_dialog(nullptr, save_title, folder, kFilter)
                                         : ui::open_file_dialog(nullptr, open_title, folder, kFilter);
  // A cancelled dialog and an empty path are treated alike: no message, and nothing is touched.
  if (!path || path->empty()) return false;
  std::filesystem::path chosen(*path);
  // Saving "crane" writes "crane.ini", while "crane.txt" keeps its name. When opening, the name is
  // used exactly as chosen.
  if (save && !chosen.has_extension()) chosen += ".ini";
  std::string reason;
  if (save) {
    if (!write_table(chosen, table, header, &reason)) {
      shell::error_box("Could not save %s:\n%s", chosen.c_str(), reason.c_str());
      return true;
    }
  } else {
    // Logged before the read, so the log names the file even if reading it fails.
    log_level(0, log_line, chosen.c_str());
    if (!read_table(chosen, table, &reason)) {
      shell::error_box("Could not read %s:\n%s", chosen.c_str(), reason.c_str());
      return true;
    }
  }
  shell::inform_box("%s", save ? saved : read_in);
  return true;
}

}  // namespace

// Starts with the marks of row 0, so there are usable frame sizes before any format is picked.
RigViewSettings::RigViewSettings() : ground_glass_marks(kFormats[0].marks) {}
// Refers to the value in the draw-rig table, not to a copy here. Writing through it changes what
// the settings file saves, and `reset_rig_view_settings_state` leaves it alone.
float& RigViewSettings::deck_height() { return storage::draw_rig_settings().deck_height; }
RigViewSettings& rig_view_settings() { return g_settings; }
void reset_rig_view_settings_state() { g_settings = RigViewSettings{}; }

const std::array<GroundGlassFormat, kGroundGlassFormatCount>& ground_glass_formats() { return kFormats; }

// Formats 1 to 26 replace the marks; 0, negative numbers and 27 or above leave them as they are.
// The refresh does not depend on that: format 0 with refresh 0 keeps the marks but still updates
// the fields and redraws. Pass -1 to change the marks alone.
int apply_ground_glass_format(int format, int refresh) {
  if (format > 0 && format < kGroundGlassFormatCount) {
    g_settings.ground_glass_marks = kFormats[static_cast<std::size_t>(format)].marks;
  }
  if (refresh != -1) {
    seam::run(rig_view_seams().ground_glass_fields, "RigViewSeams::ground_glass_fields", format);
    rig_view_redraw();
  }
  return 0;
}

bool write_draw_rig_settings_file(const std::filesystem::path& path, std::string* reason) {
  // Table and header must stay paired as they are here and in the file chooser below, or the file
  // would carry the heading of the other kind.
  return write_table(path, storage::draw_rig_resources(), kDrawRigHeader, reason);
}
bool read_draw_rig_settings_file(const std::filesystem::path& path, std::string* reason) {
  return read_table(path, storage::draw_rig_resources(), reason);
}
bool write_cg_objects_file(const std::filesystem::path& path, std::string* reason) {
  return write_table(path, storage::cg_objects_resources(), kCgObjectsHeader, reason);
}
bool read_cg_objects_file(const std::filesystem::path& path, std::string* reason) {
  return read_table(path, storage::cg_objects_resources(), reason);
}

bool choose_draw_rig_settings_file(bool save) {
  return choose_file(save, "Save a CG Settings file", "Open a CG Settings file", "Saved Draw Rig Settings",
                     "Read In Draw Rig Settings", "Reading in Draw Rig Settings %s\n", storage::draw_rig_resources(),
                     kDrawRigHeader);
}

bool choose_cg_objects_file(bool save) {
  return choose_file(save, "Save a CG Objects file", "Open a CG Objects file", "Saved CG Objects",
                     "Read In CG Objects", "Reading in CG Objects File %s\n", storage::cg_objects_resources(),
                     kCgObjectsHeader);
}

// Copies all three cubes and then asks for one redraw. Neither argument is used, so the function
// can also be called without a dialog.
void apply_scene_objects(void*, int) {
  const storage::CgObjectsSettings& s = storage::cg_objects_settings();
  for (std::size_t i = 0; i < 3; ++i) {
    const storage::CgCube& c = s.cubes[i];
    SceneCube& cube = scene_cubes()[i];
    cube.SetSize(c.width, c.height, c.length);
    // The scene's axes differ from those of the settings: settings x = 100, y = 50, z = 20 become
    // the scene position (-50, 20, -100). Code that carries a dragged cube back into the settings
    // has to undo both the swap and the signs.
    cube.SetPosition(-c.y, c.z, -c.x);
    cube.SetRotation(c.rotate_y, 0, 0);
    // Any nonzero `show` makes the cube visible. A hidden cube still receives its size and place.
    cube.SetVisible(c.show != 0);
  }
  rig_view_redraw();
}

std::array<SceneCube, 3>& scene_cubes() {
  // Created on the first call and kept until the program ends, so callers share the same three
  // cubes and may hold references to them.
  static std::array<SceneCube, 3> cubes;
  return cubes;
}

}  // namespace tavix::rigview
