#pragma once
// The numeric move editor: the operator program's main screen. A grid in
// which every row is one waypoint line of the move and every column one
// axis, with the column headings, the jog buttons, the job label, the line
// and axis scroll bars, the side window with the editing menu button and the
// status block. The main window's layout pass builds it into its "Numeric
// Window" and moves it on every later pass.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "operator/editing/screen_layout.h"
#include "operator/shell/child_windows.h"
#include "operator/widgets/jog_buttons.h"
#include "operator/widgets/numeric_cell.h"
#include "operator/widgets/numeric_desc.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/push_button.h"
#include "platform/ui/controls.h"

namespace tavix::editing {

// The line-cell descriptors whose formats the cells use.
enum CellDesc : int {
  kDescFrameCount,
  kDescPositionNumber,
  kDescTargetDistance,
  kDescHoldFrames,
  kDescMoveFrames,
  kDescHorizonAngle,
  kCellDescs
};

// What a column shows of its axis.
struct AxisColumn {
  std::string name;
  int type = 0;       // engine type bits: 0x20 focus, 0x40 zoom, 0x80 iris
  int lens_mode = 0;  // the axis record's lens mode word
  widgets::NumericDesc desc;  // its numeric field: the format of its values
};

// The rig's roles that colour axis cells.
struct RigRoles {
  int roll_axis = -1;
  int roll_mode = 0;         // 2: relative roll
  int rig_focus_axis = -1;
  int lens_focus_axis = -1;
  bool autofocus = false;
  int cart_axes = 0;         // Cartesian values of the Cartesian display
};

class EditorScrollBar : public ui::ScrollBar {
 public:
  bool lines = true;  // the line (vertical) bar, else the axis bar

 protected:
  void on_scroll(int position) override;
};

class JobLabel : public ui::Window {
 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;
};

// One grid row: the window its line's cells sit on, in the grid colour;
// a right click on it is a right click on the grid.
class GridRow : public ui::Window {
 public:
  int row = 0;
  ui::Colour colour = 0xFFFFFF;

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;
};

class NumericScreen {
 public:
  NumericScreen();
  ~NumericScreen();
  NumericScreen(const NumericScreen&) = delete;
  NumericScreen& operator=(const NumericScreen&) = delete;

  bool built() const { return built_; }
  const ScreenLayout& layout() const { return layout_; }
  const ScreenCounts& counts() const { return counts_; }

  shell::CTavixWnd* window = nullptr;  // the "Numeric Window"
  widgets::CNumericGrid grid;
  shell::CTavixWnd grid_window;  // "Botscreen"
  shell::CTavixWnd side_window, edit_window, control_window, status_block;
  widgets::CPushButton side_button;
  widgets::CPushButton frame_heading, posns_heading, hold_heading, move_heading, target_heading, fdx_heading;
  std::vector<std::unique_ptr<widgets::CPushButton>> axis_headings;
  std::vector<std::unique_ptr<widgets::CMoveit>> jog_buttons;
  std::vector<std::unique_ptr<widgets::CNumericEdit>> fdx_fields;
  std::vector<std::unique_ptr<GridRow>> rows;
  JobLabel job_label;
  EditorScrollBar line_scroll, axis_scroll;
  std::array<widgets::NumericDesc, kCellDescs> descs{};
  std::vector<AxisColumn> axes;  // one per axis of the move (SoftAxes)
  RigRoles rig;
  float scratch_frame = 0, scratch_distance = 0;
  int scratch_number = 0;
  bool target_column = false, fdx = false;

  // Builds (relayout false) or moves (true) every control.
  void build(shell::CTavixWnd& numeric_window, int width, int height, bool relayout);
  void destroy();
  // Places (creates) every line cell.
  void layout_grid_cells(bool move_only);
  // The descriptor of a column's cell values.
  const widgets::NumericDesc& desc(CellDesc d) const { return descs[static_cast<size_t>(d)]; }

 private:
  ScreenLayoutInput layout_input(int width, int height) const;
  // Lowers the count of axis columns shown when a value would not fit one.
  void fit_axis_columns(int width, int height);
  void place_headings(bool create);
  void make_side_windows(bool create);
  void apply_hold_move_visibility();

  bool built_ = false;
  ScreenCounts counts_;
  ScreenLayout layout_;
};

// The one editor of the program (its controls exist once built).
NumericScreen& numeric_screen();
// Destroys the editor's windows and starts a fresh one (tests, shutdown).
void destroy_numeric_screen();

// The main window's layout pass hands the "Numeric Window" here.
void build_numeric_screen(shell::CTavixWnd& window, int width, int height, bool relayout);

void toggle_side_menu();
void hide_side_menus();
void set_column_kind(int kind);
void show_timelapse_panel(bool show);
// Where the time-lapse panel goes over the grid: the rows from the
// fifteenth down, in the grid window; empty before the grid is laid out.
ui::Rect timelapse_panel_rect();
void refresh_mimic_curves_log();

}  // namespace tavix::editing
