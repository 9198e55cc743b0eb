#pragma once
// The "Reference Points Setup" dialog: up to four named rig poses (every
// axis position and a target distance) that travel with an exported move.
// The dialog edits a copy of the reference point fields of the CGI settings
// record; Apply writes those fields back, Exit drops the copy. Store takes
// the rig's present pose into a point, Goto drives the rig to one.
// Window thread only.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "common/cgidata.h"

namespace tavix::widgets {
class CDialogWindow;
}
namespace tavix::ui {
class Window;
}

namespace tavix::exchange {

inline constexpr int kRefPoints = 8;        // points in the record
inline constexpr int kRefPointsShown = 4;   // points the dialog edits
inline constexpr int kRefValues = 33;       // each engine axis, then the target distance
inline constexpr int kRefNameBytes = 60;
inline constexpr int kRefNameShown = 40;    // characters the name field takes

// The reference point fields of the record, as the dialog edits them.
struct ReferencePoints {
  std::array<int, kRefPoints> in_use{};
  std::array<std::array<float, kRefValues>, kRefPoints> values{};
  std::array<std::array<char, kRefNameBytes + 1>, kRefPoints> names{};
};
ReferencePoints read_reference_points(const CGIdata& cgi);
// Writes the points' flags, values and names; no other byte of the record.
void write_reference_points(const ReferencePoints& points, CGIdata& cgi);

// What the dialog needs of the controller and the run control.
struct ReferencePointServices {
  std::function<bool()> running;                              // a run state is active
  std::function<int()> engine_axes;                           // axes the engine drives
  std::function<int()> kinematic_axes;                        // the rig's kinematic axes (shown and driven)
  std::function<int(int axis, float& value)> axis_position;   // display units; 0 when read
  std::function<float()> target_distance;                     // Cartesian value 0, display units
  std::function<int()> focus_mode;                            // job flag 1
  std::function<float(float)> units_to_internal;              // display length units to metres
  std::function<int(float& value)> metres_to_focus;           // in place; 0 when converted
  std::function<void()> stop_live_control;
  // Sends one go-to target per axis and starts the go-to of point n;
  // true when it started (a failure is logged there).
  std::function<bool(const std::vector<float>& targets, int n)> goto_targets;
  std::function<void()> set_job_modified;
};
ReferencePointServices& reference_point_services();

// Builds and shows the dialog, or brings the open one forward.
void show_reference_points_setup(ui::Window* parent);
widgets::CDialogWindow* reference_points_dialog();

// The dialog's actions on its working copy (n is 0 to 3).
void apply_reference_points();
void store_reference_point(int n);
void goto_reference_point(int n);

}  // namespace tavix::exchange
