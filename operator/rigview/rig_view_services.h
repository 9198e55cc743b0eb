#pragma once
// Where the rig view shell reaches the rig view's other rooms: the scene
// that each paint draws, the part sets a rebuild compiles, the playback of
// the move on the model and the settings dialogs, model import and movie
// capture. Each member the composition root leaves empty reports itself
// once ("... is not part of this build") and does nothing: the view then
// paints white in its border.
//
// Window thread.

#include <functional>

namespace tavix::rigview {

struct RigViewSeams {
  // Rig view scene: one frame into the current context, client size in
  // device pixels.
  std::function<void(int width, int height)> draw_rig_scene;
  // The "Through " choice changed to view type 0..4.
  std::function<void(int view_type)> select_view_type;
  // Rig part sets: the rig type's part lists compiled (context current).
  std::function<void()> build_part_sets;
  // Rig drawing and playback: the view's 40 ms tick, the transport bar and
  // the live positions copied into the model.
  std::function<void()> view_tick;
  std::function<void(int which)> goto_waypoint;     // 0 start, 1 previous, 2 next, 3 end
  std::function<void(int mode)> browse;             // 4 forwards, 5 backwards, 0 stop
  std::function<void(int direction)> run_rig;       // 1 forwards, -1 backwards
  std::function<void(float frame, int code)> slider_moved;
  std::function<void()> update_positions;
  // The rig posed and drawn into the frame (context current).
  std::function<void()> draw_rig;
  // The go-to of the current move (the jog window's "Goto").
  std::function<void()> run_goto;
  // Rig view objects and capture.
  std::function<void()> show_draw_rig_settings;     // "Setup"
  std::function<void()> show_scene_objects;         // "Objects"
  std::function<void()> show_model_import;          // "Models"
  std::function<void()> start_avi_capture;          // "AVI"
  std::function<void(int format)> ground_glass_fields;
  // Scene cube 0..2 drawn under its pick names from base_name (when
  // picking, the caller has loaded base_name): for the frame and picking.
  std::function<void(int cube, int base_name)> draw_scene_cube;
  // A left drag over the picked cube handles, with the matrices of the last
  // frame; true when a cube moved. The left button's release ends them.
  std::function<bool(int x, int y)> drag_scene_cubes;
  std::function<void()> end_cube_drags;
  // The imported models placed in the frame (model import).
  std::function<void()> draw_imported_models;
};
RigViewSeams& rig_view_seams();
void reset_rig_view_seams();

// The drawing window drawn again soon, when it exists.
void rig_view_redraw();
// The frame slider re-reads the move's key frames, when it exists.
void rig_view_read_key_frames();

}  // namespace tavix::rigview
