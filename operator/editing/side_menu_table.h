#pragma once
// The side menu's table: which of its 26 entries the configuration offers
// and which the operator shows, and where each control of the side window
// stands. Plain data and integer arithmetic, tested without a screen.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/ui/geometry.h"

namespace tavix::editing {

inline constexpr int kSideEntries = 26;  // entry 0 is not used

// Where an entry's controls live.
enum SideLocation : std::int32_t { kSideEditing = 0, kSideControl = 1, kSideBottom = 2 };

// Entries the code refers to by number.
enum SideEntry : int {
  kSideAddLines = 1,
  kSideStartMoveAt = 2,
  kSideExtendMove = 3,
  kSideMake2D = 4,
  kSideMake3D = 5,
  kSideScaleMove = 6,
  kSideStretchMove = 7,
  kSideMoveEditable = 8,
  kSideLockControls = 9,
  kSideBrowseEdit = 10,
  kSideStopMotion = 11,
  kSideCraneTracking = 12,
  kSideScaling = 13,
  kSideLookup = 14,
  kSideTableFocus = 15,
  kSideAutoExp = 16,
  kSideMimicDisplay = 17,
  kSideTimeLapseDisplay = 18,
  kSideRemoteMode = 19,
  kSideTimecode = 20,
  kSideCameraDirection = 21,
  kSideTakeUps = 22,
  kSideRack = 23,
  kSideCap = 24,
  kSideHighSpeed = 25,
};

struct SideMenuEntry {
  std::int16_t index = 0;  // equals the entry's position
  char name[50] = {};      // shown in the customise dialog
  std::int32_t location = kSideEditing;
  std::int32_t shown = 0;
  std::int32_t available = 0;  // the feature exists in this configuration
};
using SideMenuTable = std::array<SideMenuEntry, kSideEntries>;

// The program's table (lives for the program's life).
SideMenuTable& side_menu_table();
// "Editing", "Control" or "Bottom".
const char* side_location_name(int location);

// The configuration keys that take entries away.
struct SideMenuFeatures {
  bool target_tracking = false;
  bool crane_tracking = false;
  bool table_focus = false;
  bool tc_reader = false;
  bool cam_internal = false;
  bool cam_has_tus = false;
  bool cam_has_rack = false;
  bool cam_has_cap = false;
};

// Start-up, before the layout settings are read: every entry shown and
// available, then the entries whose feature is off neither.
void init_side_menu(const SideMenuFeatures& features);
// Whether an entry's controls show (entry 0: controls without an entry, always).
bool side_entry_shown(int entry);

// Stacks controls in a panel: the first top half a button height down,
// each next one a button height lower only when the one before it showed.
// Every control is one button high, from x 1 to the panel's width.
class SideStack {
 public:
  SideStack(int width, int button_height, int first_top, bool upward)
      : width_(width), height_(button_height), y_(first_top), upward_(upward) {}
  // The control's rectangle; the next one moves on when this one shows.
  ui::Rect place(bool shown) {
    const ui::Rect r{1, y_, width_, y_ + height_};
    if (shown) y_ += upward_ ? -height_ : height_;
    return r;
  }
  int next_top() const { return y_; }

 private:
  int width_, height_, y_;
  bool upward_;
};

// The first top of the edit and control panels, and of the bottom group
// (1.5 button heights above the side window's bottom, stacked upward).
inline int side_panel_first_top(int button_height) { return button_height / 2; }
inline int side_bottom_first_top(int side_height, int button_height) {
  return side_height - button_height * 3 / 2;
}

}  // namespace tavix::editing
