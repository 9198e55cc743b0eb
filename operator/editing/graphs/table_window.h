#pragma once
// The table graph: one table of the axis or lens setup drawn as its points
// with the curve the system builds through them (an axis lookup table, the
// lens zoom calibration or the lens iris calibration). The setup page that
// opens it says which table and where it lives; the table's points can be
// dragged, and an edit that makes a column turn back is put back.

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "operator/editing/graphs/graph_state.h"
#include "operator/editing/graphs/plot.h"
#include "operator/shell/child_windows.h"
#include "root/curves/cseg.h"
#include "root/curves/lens_model.h"

namespace tavix::graphs {

inline constexpr int kPlotTable = 9;
inline constexpr int kTableLookup = 0, kTableZoom = 1, kTableIris = 2;
inline constexpr int kTableMaxEntries = 20;
// Entries per table kind.
int table_capacity(int kind);

// Where a table lives (filled by the setup page that opens the graph, or
// the program's wiring).
struct TableSource {
  // The table's control (x) and axis (y) values; false when there is none.
  std::function<bool(std::array<float, kTableMaxEntries>& x, std::array<float, kTableMaxEntries>& y)> read;
  // The built curve's value at x; false draws no curve there.
  std::function<bool(float x, float& y)> value;
  // Entry `entry` takes (x, y); false when the table would turn back (the
  // source then keeps its old values).
  std::function<bool(int entry, float x, float y)> write;
};

// The lookup curve at x, x held to the curve's ends; 0 (logged) when no
// segment covers it.
float lookup_curve_value(const root::cseg* curve, float x);
// The focal length in millimetres for a zoom table value: x scaled by the
// zoom axis's internal over display scale first. False for a zero scale.
bool zoom_table_value(const root::LensModel& lens, float gate, float internal_scale, float display_scale, float x,
                      float& out);
// The f-stop for an iris table value, scaled likewise.
bool iris_table_value(const root::LensModel& lens, float internal_scale, float display_scale, float x, float& out);

class TablePlot : public CPlot {
 public:
  float xmin = -1, xmax = 1, ymin = -1, ymax = 1;
  float xscale = 1, yscale = 1;
  bool zoomed = false;
  int kind = 0;
  void Repaint();
  // Ranges from the table's points.
  void FitTable();
  const ui::Image& image() const { return image_; }
  int h_to_x(double v) const;
  int v_to_y(double v) const;
  double x_to_h(int x) const;
  double y_to_v(int y) const;

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;

 private:
  void DrawTablePoints(ui::Painter& p, const std::array<float, kTableMaxEntries>& x,
                       const std::array<float, kTableMaxEntries>& y);
  void DrawTableCurve(ui::Painter& p);
  template <typename F>
  void invert(F&& mark);
  void select_entry(ui::Point at);
  void mark(ui::Point at);
  void apply_entry(ui::Point at);
  void band_to(ui::Point at);
  void zoom_band(ui::Point at);
  ui::Image image_;
  bool left_down_ = false;
  int entry_ = -1;
  ui::Point press_{0, 0}, mark_at_{0, 0}, band_end_{0, 0};
  bool mark_shown_ = false, band_shown_ = false;
};

struct TableState {
  graphical graphs;
  std::unique_ptr<TablePlot> plot;
  axpath path;
  int kind = kTableLookup;  // set by the setup page before each switch
  std::array<TableSource, 3> sources;
};
TableState& table_state();
void reset_table_state();

void create_table_graph_window(shell::CTavixWnd& host, graphical& g, int width, int height, bool relayout);
void on_table_mode(int mode);
void select_table_first_mode();
// The setup pages' entry: shows table `kind` in the table graph (display 9).
int show_table_graph(int kind);
// The display switch's part: the plot fitted to the chosen table.
void show_table_plot();

}  // namespace tavix::graphs
