#pragma once
// The rig view's two settings dialogs: "Draw Rig Settings" (the panel's
// "Setup": clipping, field of view, ground glass and its marks, the
// overlay switches, the head and camera) and "Scene Objects Settings" (its
// "Objects": the three cubes' show flags, sizes, positions and turns, and
// "Import Scene"). Each exists at most once; opening it again focuses it.
// The fields edit the settings at once; the view follows on Apply.
//
// Window thread only.

#include <functional>

namespace tavix::widgets {
class CDialogWindow;
}

namespace tavix::rigview {

void show_draw_rig_settings();
void show_scene_objects_settings();
widgets::CDialogWindow* draw_rig_settings_dialog();
widgets::CDialogWindow* scene_objects_dialog();

void save_draw_rig_settings(widgets::CDialogWindow* dialog, int value);
void load_draw_rig_settings(widgets::CDialogWindow* dialog, int value);
// The field of view to every view but the Camera view's, the mark fields
// editable again, the Camera view's field of view recomputed, the part
// sets rebuilt and the view redrawn.
void apply_draw_rig_settings(widgets::CDialogWindow* dialog, int value);
void save_cg_objects(widgets::CDialogWindow* dialog, int value);
void load_cg_objects(widgets::CDialogWindow* dialog, int value);

// The six ground-glass mark fields shown again, read-only unless `format`
// is 0 (" Custom ").
void refresh_ground_glass_fields(int format);

// Whether the head-orientation and swan-orientation rows belong in the
// dialog for a rig type and kinematic sub-model.
bool shows_head_orientation(int rig_type, int kmodel_type);
bool shows_swan_orientation(int kmodel_type);

// "Import Scene" of the scene-objects dialog (the FBX scene import).
std::function<void()>& import_scene_action();

}  // namespace tavix::rigview
