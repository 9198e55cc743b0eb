#pragma once
// The "Pan & Tile Tool" window: a modeless window made hidden at start-up.
// In Setup mode six tabs offer the parameter methods with their entered and
// derived fields, Calculate and the help lines; in Run mode it shows the
// tile grid (a colour per tile, the head's live place as a marker), the
// status line and the buttons that command the shoot controller.
//
// Window thread only; the controller's tick calls into it on that thread.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "operator/tools/pantile/drovane_control.h"
#include "operator/tools/pantile/drovane_data.h"
#include "operator/tools/pantile/drovane_grid.h"
#include "operator/tools/pantile/pantile_methods.h"
#include "platform/ui/controls.h"
#include "platform/ui/group_box.h"
#include "platform/ui/list_controls.h"
#include "platform/ui/menus.h"
#include "platform/ui/tab_bar.h"
#include "platform/ui/window.h"

namespace tavix::tools {

// What the window reaches outside itself (the composition root fills them).
struct DrovaneDlgServices {
  // The travel of the pan and tilt axes (rig roles 6 and 7).
  std::function<PanTileLimits()> position_limits;
  // The operator's stop of the rig.
  std::function<int()> tio_stop;
  // The main window's caption, read and set (the right double-click toggle).
  std::function<std::string()> main_caption;
  std::function<void(const std::string&)> set_main_caption;
  // The watch a context menu runs while it is open.
  std::function<ui::MenuMouseWatch()> menu_watch;
  // The file a Load reads and a Save writes (empty: cancelled).
  std::function<std::string(bool save, const std::string& current)> choose_file;
};

// Control ids of the window.
enum DrovaneId : int {
  kIdOnTop = 7084, kIdClose = 7080, kIdSetup = 7030, kIdLoad = 7081, kIdSave = 7082,
  kIdStatus = 7085, kIdStatusLabel = 7050, kIdGrid = 7044,
  kIdGotoStart = 7086, kIdShoot = 7087, kIdStep = 7021, kIdTake = 7022, kIdStop = 7023,
  kIdTabs = 7024, kIdMethodHelp = 7059, kIdErrorLine = 7065, kIdParamHelp = 7060,
  kIdEntryHeading = 7051, kIdDerivedHeading = 7052, kIdDivider = 7047, kIdCalculate = 7029,
  kIdTotalArea = 7031, kIdTotalAreaPan = 7032, kIdTotalAreaTilt = 7033,
  kIdFieldSize = 7034, kIdFieldSizePan = 7035, kIdFieldSizeTilt = 7036,
  kIdTiles = 7025, kIdTilesPan = 7026, kIdTilesTilt = 7027,
  kIdOriginBox = 7088, kIdSetOrigin = 7042, kIdOriginPan = 7089, kIdOriginTilt = 7090,
  kIdEndBox = 7091, kIdSetEnd = 7043, kIdEndPan = 7092, kIdEndTilt = 7093,
  kIdFieldStartBox = 7094, kIdSetFieldStart = 7045, kIdFieldStartPan = 7095, kIdFieldStartTilt = 7096,
  kIdFieldEndBox = 7097, kIdSetFieldEnd = 7046, kIdFieldEndPan = 7105, kIdFieldEndTilt = 7107,
  kIdLiveBox = 7037, kIdActivate = 7028, kIdLivePan = 7038, kIdLiveTilt = 7075,
  kIdFocalLabel = 7048, kIdFocal = 7049, kIdOverlapLabel = 7061, kIdOverlap = 7062,
  kIdGateBox = 7039, kIdGateList = 7066, kIdGatePan = 7040, kIdGateTilt = 7041,
  kIdOriginPositionBox = 7072, kIdOriginButton0 = 7067,  // .. 7071
};

// Commands of the context menu.
enum DrovaneMenuCommand : int {
  kMenuGotoStart = 40002, kMenuShootFromStart = 40003, kMenuClearGrid = 40005, kMenuTakeFrames = 40008,
  kMenuStop = 40009, kMenuStoreCurrent = 40012, kMenuShoot = 40014, kMenuStep = 40015,
};

inline constexpr const char* kSetupRequiredText =
    "Setup Required, Press 'SETUP' then use 'Calculate' to verify parameters";
inline constexpr const char* kTestingCaption = "TavixNT - Testing";

// The numbered help texts and the methods' texts.
const char* drovane_help_text(int index);
const char* drovane_method_text(int method);

class CDrovaneDlg;

// A parameter edit: tells the window when it gets or loses the focus.
class DrovaneEdit : public ui::Edit {
 public:
  CDrovaneDlg* owner = nullptr;

 protected:
  void on_focus(bool gained) override;
};

class DrovaneTabs : public ui::TabBar {
 public:
  CDrovaneDlg* owner = nullptr;

 protected:
  void on_tab_changed(int index) override;
};

class DrovaneGateList : public ui::ComboBox {
 public:
  CDrovaneDlg* owner = nullptr;

 protected:
  void on_choice(int index) override;
  void on_focus(bool gained) override;
};

// One of the five origin buttons: an arrow into a corner, or a cross for
// the centre; pressed while the Origin Position is its own.
class DrovaneOriginButton : public ui::Window {
 public:
  CDrovaneDlg* owner = nullptr;
  int position = 0;

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;
};

// The tile grid: painted off screen and copied once; the marker is drawn
// over the copy with inverted pixels.
class DrovaneGrid : public ui::Window {
 public:
  CDrovaneDlg* owner = nullptr;
  // The area the tiles take inside the control (labels around it).
  static constexpr int kLeftMargin = 34, kBottomMargin = 18;
  ui::Rect area() const;

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;
};

class CDrovaneDlg : public ui::Window {
 public:
  CDrovaneDlg(CDrovaneData& data, DrovaneDlgServices services);
  ~CDrovaneDlg() override;

  // Makes the window, hidden, and initialises it from the data (gates and
  // the last job must already be read).
  bool Create();
  void set_control(CDrovaneControl* control) { control_ = control; }

  // For the shoot controller.
  void ShowTileState(int column, int row, int state);
  void OnIdle();
  void UpdateMarker();
  void ShowLive(float pan, float tilt);
  // The parameters a command shoots.
  DrovaneRun RunParameters() const;

  // The window's actions.
  bool Calculate();
  bool CheckLimits();
  void LayoutMethod(int method);
  void ToggleSetup(bool setup);
  void SelectOrigin(int position, bool calculate = true);
  void ApplyGate();
  void ClearGrid();
  void PaintGrid(ui::Image& image);
  // The fields into the data (before a save) and the data into the fields.
  void FieldsToData();
  void DataToFields();
  // Shows the window in its normal state, on top.
  void ShowDialog();

  // Read by tests.
  const PanTileParams& params() const { return params_; }
  const PanTileLimits& limits() const { return limits_; }
  bool valid() const { return valid_; }
  bool setup_mode() const { return setup_; }
  int method() const { return method_; }
  const std::string& status_text() const { return status_; }
  const std::string& gate_name() const { return gate_name_; }
  bool label_positions() const { return label_positions_; }
  bool from_start() const { return from_start_; }
  const TileColours& tiles() const { return tiles_; }
  ui::Window* control(int id) const { return descendant(id); }
  DrovaneGrid& grid() { return grid_; }
  const ui::Image& grid_image() const { return grid_image_; }
  ui::Rect marker() const { return marker_; }
  GridGeometry geometry() const;
  // The context menu kind at a point of the window (-1 none, 0 grid, 1
  // capture, 2 calculate), and the group it lies on.
  int MenuKindAt(ui::Point p, int* group = nullptr) const;
  // Runs the context menu at a point of the window.
  void ContextMenu(ui::Point p);
  void DoubleClick(ui::Point window_point);
  void RightDoubleClick();

  // From the controls.
  void EditFocus(int id, bool gained);
  void GateFocus();

 protected:
  void on_command(int id) override;
  void on_mouse(const ui::MouseEvent& e) override;
  bool on_close() override;
  void on_paint(ui::Painter& p) override;
  void on_size(int width, int height) override;

 private:
  friend class DrovaneGrid;
  struct Group {
    int first = 0;                     // the group box or label that leads it
    std::vector<std::pair<int, ui::Rect>> parts;  // id, rectangle from the group's origin
  };
  enum GroupIndex : int {
    kGTiles, kGFieldSize, kGTotalArea, kGFocal, kGGate, kGOverlap, kGOrigin, kGLive,
    kGAreaOrigin, kGAreaEnd, kGFieldStart, kGFieldEnd, kGroupCount
  };
  ui::Rect du(int x, int y, int w, int h) const;
  void make_controls();
  void place(int group, int x, int* y);
  void show_group(int group, bool on);
  void set_group_read_only(int group, bool on);
  void set_read_only(int id, bool on);
  bool read_only(int id) const;
  void run_buttons_disabled();
  void enable_run_buttons(bool on);
  void enable_frame_buttons(bool on);
  void show_setup_groups(bool on);
  void show_run_group(bool on);
  void set_status(const std::string& text);
  void show_error(const std::string& text);
  void show_fields();
  void read_fields();
  void show_param_help(int id);
  void set_help(int index);
  void update_title();
  void redraw_grid();
  void layout_run_group();
  void store_position(int group, float pan, float tilt);
  ui::Edit* edit(int id) const;
  std::string text_of(int id) const;

  CDrovaneData& data_;
  DrovaneDlgServices sv_;
  CDrovaneControl* control_ = nullptr;
  ui::Font font_;

  PanTileParams params_;
  PanTileLimits limits_;
  float live_pan_ = 0.0f, live_tilt_ = 0.0f;
  int method_ = -1;
  bool valid_ = false;
  bool label_positions_ = false;
  std::string gate_name_, previous_gate_;
  bool from_start_ = true;
  bool setup_ = false;
  bool laying_out_ = false, checking_ = false;
  bool first_origin_done_ = false;
  bool activate_ = false;
  int right_x_ = 0;
  int client_w_ = 0, client_h_ = 0, help_top_ = 0;
  int menu_group_ = -1;
  std::string status_;
  std::map<int, std::string> shown_text_;  // what each double field was last given
  std::string saved_caption_;
  bool testing_caption_ = false;
  TileColours tiles_;
  ui::Image grid_image_;
  ui::Rect marker_{-500, -500, -500, -500};
  bool marker_drawn_ = false;
  float marker_pan_ = 0.0f, marker_tilt_ = 0.0f;
  bool marker_live_known_ = false;

  std::array<Group, kGroupCount> groups_;
  std::vector<std::unique_ptr<ui::Window>> owned_;
  DrovaneTabs tabs_;
  DrovaneGateList gates_;
  DrovaneGrid grid_;
  std::array<DrovaneOriginButton, 5> origin_buttons_;
};

// The program's one tool window (null until it is made).
CDrovaneDlg* drovane_dlg();
void set_drovane_dlg(CDrovaneDlg* dlg);

}  // namespace tavix::tools
