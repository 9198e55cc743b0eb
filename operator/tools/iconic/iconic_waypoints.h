#pragma once
// The launcher's waypoint editing and its modeless "Waypoint" dialog: one
// row per axis of the icon job (name, live position, press-and-hold jog
// buttons), Slower and Faster, and the one button that sets the start, sets
// the end, creates or updates the waypoint at the timeline's marker.
// DELETE removes the waypoint under the marker; CLOSE closes the dialog.
//
// Window thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "operator/tools/iconic/iconic_label.h"
#include "operator/widgets/hold_button.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace tavix::iconic {

// What storing the rig's positions keeps of one axis: its position, or a
// value of the waypoint's lens and kinematics (the focus distance as the
// first notional value or as the target distance, the zoom's field of view,
// a kinematic slot's value).
enum class StoreRule { Position, FocusNotional, FocusTarget, ZoomNotional, KinematicSlot8, KinematicSlot1, FocusSecond };
struct StoreRoles {
  int focus = -1, zoom = -1;          // the lens's axes
  int rig_slot8 = -1, rig_slot1 = -1;  // the rig's kinematic slot axes
  std::array<std::int32_t, 45> flags{};  // the job type and effect flags
};
StoreRule store_rule(int axis, const StoreRoles& roles);

// The waypoint operations on the current move, at the launcher's timeline.
int GetKeyFrameCount();
bool IsAtKeyFrame();
// The rig's positions of the job's axes into the waypoint under the marker.
void StoreCurrentPositions();
void InsertWaypointAtCurrentFrame();
void AppendWaypoint();
void DeleteWaypointAtCurrentFrame();

// A button that jogs one axis while held: the direction code (1 forwards, 2
// backwards) at the press, stop when let go however (release, pointer gone,
// focus lost, window gone). Axis -1: a plain button.
class CIconicAxisControlButton : public widgets::HoldButton {
 public:
  CIconicAxisControlButton() = default;
  void SetAxisControl(int axis, int direction);
  int axis() const { return axis_; }

 private:
  int axis_ = -1;
};

enum WaypointControl : int {
  kIdWaypointMain = 7157,
  kIdWaypointDelete = 7144,
  kIdWaypointClose = 7158,
  kIdWaypointSlower = 7159,
  kIdWaypointFaster = 7160,
};

class CIconicWaypointDlg : public ui::Window {
 public:
  ~CIconicWaypointDlg() override;
  // Made under `owner` with one row per axis of the job, and shown.
  bool Open(ui::Window* owner);
  void Close();
  // The idle-time refresh: the main button's text and state, DELETE, the
  // live positions.
  void OnIdleUpdate();
  std::string main_text() const;
  ui::Button& main_button() { return main_; }
  ui::Button& delete_button() { return delete_; }
  ui::Button& close_button() { return close_; }
  int rows() const { return static_cast<int>(values_.size()); }
  CIconicAxisControlButton& increase(int row) { return *increase_[static_cast<std::size_t>(row)]; }
  CIconicAxisControlButton& decrease(int row) { return *decrease_[static_cast<std::size_t>(row)]; }
  CIconicGdiLabel& value(int row) { return *values_[static_cast<std::size_t>(row)]; }
  bool end_pending() const { return end_pending_; }
  // The dialog's height for its rows.
  int grown_height() const { return grown_; }

 protected:
  void on_command(int id) override;
  bool on_close() override;

 private:
  void LayoutAxisRows();
  void RemoveAxisRows();
  void OnMainButton();

  bool end_pending_ = false;
  int grown_ = 0;
  std::vector<int> axes_;
  std::vector<std::unique_ptr<ui::Label>> names_;
  std::vector<std::unique_ptr<CIconicGdiLabel>> values_;
  std::vector<std::unique_ptr<CIconicAxisControlButton>> decrease_, increase_;
  ui::Window frame_, line1_, line2_;
  ui::Button slower_, faster_, main_, delete_, close_;
};

CIconicWaypointDlg* iconic_waypoint_dialog();
// Fills the launcher's seam for its waypoint dialog.
void install_iconic_waypoints();

}  // namespace tavix::iconic
