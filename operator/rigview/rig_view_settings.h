#pragma once
// The rig view's display settings beyond the two resource tables of
// storage (draw-rig and CG objects): the values only its dialog edits, the
// 27 ground-glass formats, the two settings files and the hand-over of
// the cube settings to the scene cubes.
//
// Window thread only.

#include <array>
#include <filesystem>
#include <string>

namespace tavix::rigview {

struct RigViewSettings {
  int show_xyz_positions = 0;
  int fill_light = 0;
  float counterweight_arm_length = 250;  // cm
  int neck_down = 0;                     // swan neck: 0 up, 1 down
  // Aperture w, h; outer frame lines w, h; inner w, h (0: none); the factor
  // to millimetres.
  std::array<float, 7> ground_glass_marks{};
  // The drawing's deck height is the draw-rig key "Deck Height" (cm).
  float& deck_height();
  RigViewSettings();
};
RigViewSettings& rig_view_settings();
void reset_rig_view_settings_state();

struct GroundGlassFormat {
  const char* name;
  std::array<float, 7> marks;
};
inline constexpr int kGroundGlassFormatCount = 27;
const std::array<GroundGlassFormat, kGroundGlassFormatCount>& ground_glass_formats();

// Copies format row `format` (not 0: " Custom " keeps the marks) into the
// marks; with refresh not -1 the dialog's mark fields and the view are
// redrawn. 0, letting the choice stand.
int apply_ground_glass_format(int format, int refresh);

// The two settings files, written whole; each true when it worked, else
// `reason` says why.
bool write_draw_rig_settings_file(const std::filesystem::path& path, std::string* reason = nullptr);
bool read_draw_rig_settings_file(const std::filesystem::path& path, std::string* reason = nullptr);
bool write_cg_objects_file(const std::filesystem::path& path, std::string* reason = nullptr);
bool read_cg_objects_file(const std::filesystem::path& path, std::string* reason = nullptr);
// The file dialog, then the write or read; "Saved ..." / "Read In ..."
// only after it worked, else an error naming the file and the reason.
// True when a file was chosen.
bool choose_draw_rig_settings_file(bool save);
bool choose_cg_objects_file(bool save);

// The cube settings to the three scene cubes (the Apply of the scene
// objects); the view is redrawn.
void apply_scene_objects(void* dialog, int value);

}  // namespace tavix::rigview
