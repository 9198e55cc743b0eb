#pragma once
// The rig posed and drawn in the view: every rig type's chain of turns and
// shifts driven by its axes' positions, each moving part in the variant
// that shows its axis state (red beyond a limit, blue over speed, green
// over acceleration), the two camera heads, and around the rig the orbit
// centre, the waypoints, the move's path and the current target and up
// point. Forward geometry only: nothing here moves an axis or the move.
//
// Window thread; GL only while the view's context is current (the lists
// and matrix steps go through draw_sink()).

#include <array>
#include <functional>
#include <vector>

#include "common/rigdata.h"
#include "operator/rigview/rig_part_lists.h"

namespace tavix::rigview {

// One role's state for the variant rule: position, rates and their bounds.
struct RoleState {
  float p = 0, v = 0, a = 0, min = 0, max = 0, max_vel = 0, max_acc = 0;
};

// How a part's variant is chosen (flags, combinable).
enum VariantRule : unsigned {
  kRuleFull = 0,
  kRuleNoRed = 1,        // no red test (the part has no red list, or never shows it)
  kRuleLimitsOnly = 2,   // red or normal
  kRuleRedLow = 4,       // red only below the minimum, else normal
  kRuleBlankAware = 8,   // a limit holding the blank value is not tested
};
// Red over blue over green over normal, strict comparisons: a position at
// its limit and a rate at its threshold stay normal.
int part_variant(const RoleState& r, unsigned rule);

// What a frame reads beside the model and the settings.
struct RigFrameInputs {
  Rigdata rig{};
  int show_waypoints = 0;
  int show_path = 0;
  float plot_segs = 500;   // the targets window's "Plot Segs"
  float move_frames = 0;
  int cart_mode = 0;
  int roll_mode = 0;
  int computer_focus = 0;  // job flag 1
  int xyz_control = 0;     // job flag 21
  bool ombel = false;
  bool move_empty = false; // no waypoints: no path
  std::array<float, 3> orbit_centre{};
  // The Cartesian values 0..15 of each waypoint.
  std::vector<std::array<float, 16>> waypoints;
  // Cartesian run value `index` at normalised time t; false when it fails.
  std::function<bool(int index, float t, float& out)> run_cart;
  // Notional curve n at t (the multi-head track path).
  std::function<float(int n, float t)> notional;
  // The multi-head height axis's current position in metres.
  std::function<float(int axis)> height_metres;
};
// The inputs as the program holds them now.
RigFrameInputs read_rig_frame_inputs();

// Whether the view draws the waypoints and the path (the display switch
// turns them on as the view comes up).
int& rig_view_show_waypoints();
int& rig_view_show_path();

// The rig and its markers into the current frame; the model-view matrix is
// left as it was found.
void draw_rig();
void draw_rig_frame(const RigFrameInputs& in);

// The path's step in normalised time from "Plot Segs" (0: no segments).
float path_step(float plot_segs, float move_frames);

// The two heads, in the current frame.
void draw_pan_tilt_roll_head(float pan, float tilt, float roll, int head_order);
void draw_alt_pan_tilt_head(float pan, float tilt);

// The rig of each type in the rig's base frame (transforms accumulate).
void draw_orbek_rig(const Rigdata& rig);
void draw_sarvik_rig(const Rigdata& rig);
void draw_builtin_arm_rig(const Rigdata& rig);
void draw_heldane_rig(const Rigdata& rig);
void draw_lustrel_rig(const Rigdata& rig);
void draw_jib_arm_rig(const Rigdata& rig);
void draw_dolly_column_rig(const Rigdata& rig);
void draw_orthogonal_rig(const Rigdata& rig);
void draw_head_only_rig(const Rigdata& rig);
void draw_multi_head_rig(const RigFrameInputs& in);
void draw_hexapod_rig(const Rigdata& rig);
void draw_robot_rig(const Rigdata& rig);
void draw_turntable_rig(const Rigdata& rig);

// The angles of a multiple head: its pan plus its pan offset, its tilt.
void multi_head_angles(int head, float& pan, float& tilt);

// Rail tiling: sections of length `length` shifted back by `shift` over the
// track's travel, then the frame at (track_pos, height).
void draw_rail_sections(float length, float shift, float height);

// acos and asin with their arguments held to -1..1 (no NaN).
double safe_acos(double x);
double safe_asin(double x);

}  // namespace tavix::rigview
