#pragma once
// The icon window's job slots: slot n (from 1) is the job file "<n>.job" in
// the icon-job folder (IconicDir) and its picture "<n>.jpg" beside it. The
// slots are rebuilt from the folder and the settings file; the operator
// loads, saves, deletes, titles and clears them. The job data itself always
// goes through the job store.
//
// Window thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/painter.h"

namespace tavix::iconic {

// One slot.
struct CMoveData {
  std::string job_path;   // full path of "<n>.job"
  std::string icon_path;  // the same with ".jpg"
  std::string title;      // empty: none
  ui::Image picture;      // the slot's picture at icon size; empty: none
  bool missing = true;    // the job file does not exist: the slot is empty
  bool has_picture() const { return !picture.empty(); }
};

// Tile geometry in pixels: the picture area and the tile around it.
struct IconicGeometry {
  int icon_width = 120;
  int icon_height = 90;
  int cell_width = 134;
  int cell_height = 104;
};

// What the slots reach outside themselves. The members named as seams
// belong to the icon tiles and dialogs, built elsewhere; an empty one is
// reported and its default applies.
struct IconicServices {
  // Seam: the grid for the list's client area (width, height); sets the
  // geometry and answers the slot count. Default: the geometry stays and the
  // count is 1.
  std::function<int(int width, int height, IconicGeometry& geometry)> compute_grid;
  // Seam: loads a slot's picture from its icon path. Default: no picture.
  std::function<void(CMoveData& slot, const IconicGeometry& geometry)> load_picture;
  // Seam: the modal title dialog (slot number from 1, current title): the new
  // title, or nothing for Cancel. Default: Cancel.
  std::function<std::optional<std::string>(int slot_number, const std::string& title)> title_dialog;
  // Seam: the head-mode buttons follow the loaded job.
  std::function<void()> refresh_head_modes;
  // Seam (Time-lapse engine's): waits until the run state is idle (at most
  // 100 polls 1 ms apart); true when it is. Default: the state read once.
  std::function<bool()> wait_for_idle;
  // The names of the axes of the axis setup, axis 0 first.
  std::function<std::vector<std::string>()> axis_names;
  // Seam (the numeric editor's): redraws its lines, 0 every shown line, 1 the
  // current one. Default: nothing redrawn.
  std::function<void(int mode)> display_lines;
};
IconicServices& iconic_services();
void reset_iconic_services();

// The job store's request for an icon job: waits for idle, then reads
// (operation 0) or stores (1) `path` without asking and without showing the
// title. A read while the rig is still not idle is refused (status 1, logged).
// Returns the job store's status (0 success).
int iconic_job_request(int operation, const std::string& path);

// The slot list, its settings and the axes stored into waypoints.
class IconicJobs {
 public:
  // The icon-job folder, ending in its separator.
  void set_folder(std::string folder) { folder_ = std::move(folder); }
  const std::string& folder() const { return folder_; }
  std::string settings_path() const;

  // Rebuilds the slots: the grid from the client area (width x height), the
  // settings file over it, one slot per number looked up in the folder, the
  // titles and the axis list applied.
  void rebuild(int client_width, int client_height);
  // Empties the slots and the axis set.
  void clear();

  int count() const { return static_cast<int>(slots_.size()); }
  const CMoveData* slot(int index) const;
  CMoveData* slot(int index);
  // The slot exists and holds a job.
  bool holds_job(int index) const;
  const IconicGeometry& geometry() const { return geometry_; }
  const std::vector<int>& axis_array() const { return axis_array_; }
  const std::map<int, int>& axis_map() const { return axis_map_; }
  int last_read_slot() const { return last_read_slot_; }

  // The commands of the job buttons, on a slot index (from 0); true when
  // they acted.
  bool read_job(int index);
  bool store_job(int index);
  bool delete_job(int index);
  bool delete_all_jobs();
  bool edit_title(int index);
  bool clear_icon(int index);
  // Writes the settings file (nothing with no slots).
  void save_settings();

  // Called when a tile (slot index, -1 for all) must be drawn again.
  std::function<void(int slot)> redraw;

 private:
  std::string folder_;
  std::vector<std::unique_ptr<CMoveData>> slots_;
  std::map<int, int> axis_map_;
  std::vector<int> axis_array_;
  IconicGeometry geometry_;
  int last_read_slot_ = 0;
};

}  // namespace tavix::iconic
