#pragma once
// The main window's "Timelapse Window" (display 11): the per-axis headings,
// the Timelapse/Interleave choice, the start and end positions of the move
// (TimelapseInput) or the list of jobs to interleave (InterleaveInput), the
// time-lapse panel and a status block. Made on the main window's first
// layout and moved on every resize.
//
// Window thread only.

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/window.h"

namespace tavix::widgets {
class CNumericGrid;
}

namespace tavix::tools {

// What the window reaches outside itself (the composition root fills it).
struct TimelapseWindowServices {
  std::function<int()> axis_count;
  std::function<std::string(int axis)> axis_name;
  // The editor's line display draws the Positions cells (row 0 the move's
  // first waypoint, row 1 its last).
  std::function<void()> draw_positions;
  // A Positions cell's action: the rig's present position of the axis
  // stored into the waypoint.
  std::function<void(int line, int axis)> store_axis_position;
  // The axis columns scrolled (the editor's first shown axis changed): the
  // editor draws its own columns again.
  std::function<void()> axes_scrolled;
  // The GreyGrid setting: 0 the window colour, 1 the grid colour, 2 the
  // alternative grid colour.
  std::function<int()> grey_grid;
  // The heading of an axis clicked: kind 0 left, 1 middle, 2 right.
  std::function<void(ui::Window* heading, int axis, int kind)> axis_heading;
  // Store: the rig's positions into the first (0) or last (1) waypoint.
  std::function<void(int which)> store_position;
  // Goto: the first (means 1) or last (means 4) waypoint.
  std::function<void(int means)> goto_waypoint;
  // A job file to interleave, an interleave list to save or read; empty
  // when cancelled.
  std::function<std::string()> browse_job;
  std::function<std::string(bool save)> choose_list_file;
  // The main window laid out again (the band's height changed).
  std::function<void()> relayout;
  std::function<bool()> tavix_colour;
};
TimelapseWindowServices& timelapse_window_services();
void reset_timelapse_window_services();

// Where the window's parts go in an area of width x height.
struct TimelapseWindowLayout {
  int a = 0, b = 0;     // the area less a pixel's border each side
  int column = 0;       // g: one axis column
  int left = 0;         // d: the part left of the axis block
  int band = 0;         // the input band's height
  int lower = 0;        // L: the height under the band, never negative
  ui::Rect choice, input, control, status, status_text;
  std::vector<ui::Rect> column_buttons, headings;
  ui::Rect positions;  // in the TimelapseInput area: two rows of axis cells
  ui::Rect scroll;     // in the TimelapseInput area, under the cells
};
TimelapseWindowLayout timelapse_window_layout(int width, int height, int axes, bool interleave, int row_height);

void build_timelapse_window(ui::Window& area, int width, int height, bool move_only);
// The choice of Timelapse or Interleave was made.
void select_timelapse_or_interleave(int choice);
// The positions and the job list show their values again.
void timelapse_window_refresh();
// The axis columns start at axis `first` (the editor's first shown axis).
void timelapse_scroll_axes(int first);
// The Positions cells: row 0 the move's first waypoint, row 1 its last; a
// column per axis column. Null before the window is made.
widgets::CNumericGrid* timelapse_position_cells();
// The "Executing" label of the job being shot, the others hidden.
void interleave_show_executing();
// The interleave list's buttons.
void interleave_browse_job(int index);
void interleave_save_list_dialog();
void interleave_read_list_dialog();

// The window's controls by caption or name, for tests ("Browse 2", "Job 2",
// "Executing 2", "Store start", "InterleaveInput", "Positions", "axis scroll",
// "heading 2" ...).
ui::Window* timelapse_window_find(const std::string& name);
void destroy_timelapse_window();

}  // namespace tavix::tools
