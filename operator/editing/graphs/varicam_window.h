#pragma once
// The variable camera speed window: the camera speed points of the move
// (point list 1: a frame and a camera speed each) drawn with the speed the
// run gives the camera, a point added at the snapped frame and speed, the
// timings of the points reported, and the points reset.

#include <memory>
#include <string>

#include "operator/editing/graphs/graph_state.h"
#include "operator/editing/graphs/plot.h"
#include "operator/shell/child_windows.h"

namespace tavix::graphs {

inline constexpr int kPlotVaricam = 6;
inline constexpr int kModeVaricamSlope = 13;
inline constexpr int kModeVaricamMode = 14;
inline constexpr int kSpeedPoints = 1;  // the engine's point list of camera speeds
// The timings report stops short of this many characters.
inline constexpr std::size_t kTimingsLimit = 1400;

class VaricamPlot : public CPlot {
 public:
  void Repaint();
  const ui::Image& image() const { return image_; }
  // Removes the speed points from the last while the engine lets it, at
  // most as many as there are (list 0 for a plot of another type).
  void ResetVaricam();

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;

 private:
  ui::Image image_;
};

struct VaricamState {
  graphical graphs;
  std::unique_ptr<VaricamPlot> plot;
  float frames_snap = 0.0f;  // "Frames Snap"
  float speed_snap = 0.0f;   // "Speed Snap"
};
VaricamState& varicam_state();
void reset_varicam_state();

void create_varicam_window(shell::CTavixWnd& host, graphical& g, int width, int height, bool relayout);
void on_varicam_mode(int mode);
// The mode named `name` on the window's mode box, as a click would.
void select_varicam_mode(const char* name);
// "Add Point": a speed point at Frames Snap with the speed Speed Snap.
void add_varicam_point();
// "Timings": the move prepared, the rig stopped, each point's frame, time
// and speed in an information box.
void show_camera_speed_timings();
// The report "Timings" shows (also used by it): the lines of the points.
std::string camera_speed_timings_text(bool* too_long);

}  // namespace tavix::graphs
