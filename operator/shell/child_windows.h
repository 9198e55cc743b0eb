#pragma once
// The generic child windows that carry the display areas of the operator
// program: pages, the numeric editor's area, the graph windows (which can
// float as top-level windows and dock back) and the dark spin-rig area.

#include <functional>
#include <string>
#include <string_view>

#include "operator/widgets/dialog_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace tavix::shell {

class CTavixWnd;

// Where the child windows reach parts of the program built elsewhere.
struct ChildWindowServices {
  std::function<void(int display_kind)> switch_display;  // the main display switch
  std::function<void()> tio_stop;                         // operator stop of the rig
  std::function<int()> last_run_status;                   // kept by the periodic poll
  std::function<float()> get_move_time;                   // time into the move, frames
  std::function<void(void* graph_set, float time)> graph_show_time_cursor;
  std::function<void(void* graph_set)> targets_graph_update;
  std::function<bool()> cartesian_mode_active;
  // Re-lays out a dockable graph window's content after a resize.
  std::function<void(CTavixWnd& window, int width, int height)> relayout_graph;
};
ChildWindowServices& child_window_services();

// Timer of a floating graph window, on that window.
inline constexpr int kTimerFloating = 18;
inline constexpr int kFloatingPeriodMs = 150;
// The one item of a graph window's right-click menu.
inline constexpr int kCmdDockable = 10058;

class CTavixWnd : public ui::Window {
 public:
  using PaintCallback = void (*)(void* paint_data, ui::Painter& painter);
  using RightClickCallback = void (*)(CTavixWnd* window, ui::Point* click);

  CTavixWnd();

  // Creates the window as a child of `parent`; the title (38 characters at
  // most) names the window and picks its re-layout on resize.
  bool Create(std::string_view title, ui::Window* parent, const ui::Rect& rect, int id);

  int NextControlId() { return ++control_id_counter_; }
  int control_id_counter() const { return control_id_counter_; }
  // A page made again numbers its controls from the first.
  void ResetControlIds() { control_id_counter_ = 0; }
  // Stores the colour here and as the colour widgets made afterwards take.
  void SetBackgroundColour(ui::Colour colour);
  void Refresh(bool erase);
  // Refreshes children 1, 2, ... up to the first missing id and logs the count.
  void RefreshChildren();
  // Floats a docked window out to the screen, or docks a floating one back.
  void ToggleDock();

  const std::string& title() const { return title_; }
  ui::Colour colour() const { return colour_; }
  bool has_brush() const { return has_brush_; }
  widgets::CTavixToolTip& tool_tip() { return tool_tip_; }

  PaintCallback paint_callback = nullptr;
  void* paint_data = nullptr;
  RightClickCallback right_click_callback = nullptr;
  ui::Point right_click_position;
  bool dockable = false;
  bool docked = true;
  int display_kind = 0;
  ui::Rect docked_rect;
  ui::Window* dock_parent = nullptr;
  void* graph_set = nullptr;

 protected:
  void on_paint(ui::Painter& p) override;
  void on_size(int width, int height) override;
  bool on_close() override { return false; }  // a floating graph can only dock
  void on_timer(int timer_id) override;
  void on_mouse(const ui::MouseEvent& e) override;
  virtual void paint_background(ui::Painter& p);

  ui::Colour colour_;

 private:
  std::string title_;
  int control_id_counter_ = 0;
  bool has_brush_ = false;
  widgets::CTavixToolTip tool_tip_;
};

// A scrolling page: fields placed on it get ids from its own counter, and a
// refresh it receives goes on to them.
class CTavixScrollWnd : public ui::ScrollView {
 public:
  CTavixScrollWnd();
  int NextControlId() { return ++control_id_counter_; }
  ui::Colour colour() const { return colour_; }
  widgets::CTavixToolTip& tool_tip() { return tool_tip_; }

 protected:
  std::intptr_t on_message(int msg, std::intptr_t wparam, std::intptr_t lparam) override;

 private:
  int control_id_counter_ = 0;
  ui::Colour colour_;
  widgets::CTavixToolTip tool_tip_;
};

// The "Dock Wnd" button of a graph window: its argument is the window.
void dock_button_callback(CTavixWnd* window);

// A CTavixWnd painted dark grey whose static texts and buttons take the same
// colour (the spin-rig area).
class CTavixExWnd : public CTavixWnd {
 public:
  static constexpr ui::Colour kDarkGrey = ui::rgb(90, 90, 90);

 protected:
  void paint_background(ui::Painter& p) override;
};

}  // namespace tavix::shell
