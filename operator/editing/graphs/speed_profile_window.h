#pragma once
// The speed profile editor: the camera's and the target's velocity paths of
// a tracking move (normalised progress against normalised move time, the
// slope the speed) drawn from the move engine in two plots, their knots
// dragged, inserted and deleted, and the profiles reset, copied camera onto
// target and rebuilt from the waypoint times. The window keeps no copy of a
// profile: every paint reads the engine.

#include <array>
#include <memory>

#include "operator/editing/graphs/graph_state.h"
#include "operator/editing/graphs/handle_band.h"
#include "operator/editing/graphs/plot.h"
#include "operator/shell/child_windows.h"

namespace tavix::graphs {

inline constexpr int kPlotSpeedProfile = 5;
// Velocity paths of the engine (bezier path kind 2).
inline constexpr int kVelocityPathKind = 2;
// Job flags: the profile type (0 Bezier, 1 Cubic, 2 Fairings) and the lock.
inline constexpr int kFlagProfileType = 22;
inline constexpr int kFlagProfilesLocked = 18;
// The engine's answer to a copy while the profiles are locked.
inline constexpr int kProfilesLocked = 12;

class SpeedProfilePlot : public CPlot {
 public:
  int index = 0;  // 0 camera, 1 target velocity path
  ui::Colour colour = 0;
  void Repaint();
  const ui::Image& image() const { return image_; }
  // Normalised time and progress to plot pixels and back.
  int t_to_x(double t) const;
  int p_to_y(double p) const;
  double x_to_t(int x) const;
  double y_to_p(int y) const;
  // The knots of the path: count, and knot i's (time, progress).
  int KnotCount() const;
  bool Knot(int i, double& t, double& p) const;

  void BeginKnotDrag(int x, int y);
  void DragKnot(int x, int y);
  void EndKnotDrag(int x, int y, bool shift);
  void InsertVelocityPoint(int x, int y);
  void DeleteVelocityPoint(int x, int y);
  void ResetBezierPath(int x, int y);
  void ResetBezierKnot(int x, int y);
  // The knot nearest (x, y) within 1000 pixels, or -1.
  int ClosestVelocityKnot(int x, int y) const;
  // The drawn handle nearest (x, y): its point (or -1) and in `handle` 0
  // (incoming) or 2 (outgoing); the incoming one wins a tie.
  int ClosestVelocityHandle(int x, int y, int* handle) const;
  // Control point c (0 in handle, 1 knot, 2 out handle) of point i.
  bool Control(int i, int c, double& t, double& p) const;
  // Tangent handles: the turn and length of a handle set the point's view
  // angle and magnitude (" Cubic Form " keeps the magnitude).
  void BeginHandleDrag(int x, int y);
  void DragHandle(int x, int y);
  void EndHandleDrag(int x, int y, bool shift);

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;

 private:
  void DrawVelocityPath(ui::Painter& p);
  // The dragged knot's mark at `at` (the last one erased first).
  void band(ui::Point at, bool erase_only = false);
  ui::Image image_;
  bool overlay_only_ = false;
  bool left_down_ = false;
  // The drag in progress.
  int sel_ = -1;
  bool first_ = false, last_ = false;
  int left_limit_ = 0, right_limit_ = 0;
  ui::Point band_at_{0, 0};
  bool band_shown_ = false;
  // The handle drag in progress.
  ui::Point held_handle(int x, int y) const;
  void handle_band(ui::Point at, bool erase_only = false);
  int hsel_ = -1, hcp_ = 2;
  float angle0_ = 0, mag0_ = 0;
  double knot_t_ = 0, knot_p_ = 0, handle_t_ = 0, handle_p_ = 0;
  ui::Point press_px_{0, 0};
  double length0_ = 0;
  bool handle_left_ = false;
  HandleBand hband_;
};

struct SpeedProfileState {
  graphical graphs;
  std::array<std::unique_ptr<SpeedProfilePlot>, 2> plots;
};
SpeedProfileState& speed_profile_state();
void reset_speed_profile_state();

void create_speed_profile_window(shell::CTavixWnd& host, graphical& g, int width, int height, bool relayout);
void on_speed_profile_mode(int mode);
void on_timelock();
void on_copy_camera_profile();
// Places and repaints the two plots (the display switch).
void show_speed_profiles();
void select_speed_profile_first_mode();

}  // namespace tavix::graphs
