// The table graph on real windows under the offscreen platform: a lookup
// table with the curve built through it, real mouse drags on its points, and
// the zoom and iris conversions of a real lens model.

#include "operator/editing/graphs/table_window.h"

#include <gtest/gtest.h>

#include "common/blank.h"
#include "operator/editing/editor_test_support.h"
#include "operator/editing/graphs/graphics_window.h"
#include "testing/ui/input_glue.h"

namespace tavix::graphs {
namespace {

namespace tui = tavix::testing;

constexpr ui::Colour kCurve = ui::rgb(0, 140, 0);

// The fixture plots a five-point table kept in its own arrays; the plot reaches them through the
// read, value and write callbacks set below. xs, ys and curve must agree, because read hands out
// the columns while value answers from the curve, so a change to either column is followed by
// rebuild().
class TableTest : public editing::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    reset_graph_state();
    reset_table_state();
    graph_services().save_undo = [this](int a) { undo_steps.push_back(a); };
    // Blank marks an unused entry, so just the five points copied in below belong to the table.
    xs.fill(blank_float());
    ys.fill(blank_float());
    const float px[5] = {0, 10, 20, 30, 40}, py[5] = {0, 4, 6, 7, 12};
    std::copy(px, px + 5, xs.begin());
    std::copy(py, py + 5, ys.begin());
    rebuild();
    TableSource& s = table_state().sources[kTableLookup];
    s.read = [this](std::array<float, kTableMaxEntries>& x, std::array<float, kTableMaxEntries>& y) {
      x = xs;
      y = ys;
      return true;
    };
    s.value = [this](float x, float& y) {
      if (curve.empty()) return false;
      y = lookup_curve_value(curve.get(), x);
      return true;
    };
    // The edit is tried on copies and kept just when tablecheck returns non-zero. A refused edit
    // leaves xs, ys and the curve untouched and returns false, which the turn-back test relies on.
    s.write = [this](int e, float x, float y) {
      auto cx = xs, cy = ys;
      cx[static_cast<std::size_t>(e)] = x;
      cy[static_cast<std::size_t>(e)] = y;
      if (root::tablecheck(cx.data(), cy.data(), kTableMaxEntries) == 0) return false;
      xs = cx;
      ys = cy;
      rebuild();
      return true;
    };
    // The outer window comes first because wnd is created as its child.
    window.create(nullptr, ui::Rect{0, 0, 800, 600}, 0, "Main", ui::WindowKind::TopLevel);
    wnd.Create("Table Graph", &window, ui::Rect{0, 0, 800, 600}, 0);
    create_table_graph_window(wnd, table_state().graphs, 800, 600, false);
    wnd.show();
    window.show();
    show_table_plot();
    // Pending paints run here, so the plot's image holds the picture before a test reads its
    // pixels.
    ui::process_events();
  }
  void TearDown() override {
    reset_table_state();
    reset_graph_state();
    // save_undo captures this fixture, so it is dropped before the fixture goes away.
    graph_services() = GraphServices{};
    if (wnd.created()) wnd.destroy();
    if (window.created()) window.destroy();
    EditorTest::TearDown();
  }
  void rebuild() { curve = root::tablecurve(xs.data(), ys.data(), root::tablecount(xs.data(), ys.data(), kTableMaxEntries)); }
  TablePlot& plot() { return *table_state().plot; }
  // True when a pixel of the 3 x 3 block around the point has the colour, which allows for
  // rounding to whole pixels.
  bool near(ui::Point at, ui::Colour c) {
    const ui::Image& img = plot().image();
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        if (img.pixel(at.x + dx, at.y + dy) == c) return true;
    return false;
  }
  // Goes by way of the midpoint, so the plot sees two moves between press and release, and then
  // runs the repaints the drag caused.
  void drag(ui::Point from, ui::Point to) {
    tui::mouse_press(plot(), ui::MouseButton::Left, from);
    tui::mouse_drag(plot(), ui::MouseButton::Left, ui::Point{(from.x + to.x) / 2, (from.y + to.y) / 2});
    tui::mouse_drag(plot(), ui::MouseButton::Left, to);
    tui::mouse_release(plot(), ui::MouseButton::Left, to);
    ui::process_events();
  }

  std::array<float, kTableMaxEntries> xs{}, ys{};
  root::CsegChain curve;
  ui::Window window;
  shell::CTavixWnd wnd;
  std::vector<int> undo_steps;
};

TEST_F(TableTest, PointsAndTheCurveOneStepPastTheRange) {
  TablePlot& p = plot();
  EXPECT_FLOAT_EQ(p.xmin, 0);
  EXPECT_FLOAT_EQ(p.xmax, 40);
  EXPECT_FLOAT_EQ(p.ymin, 0);
  EXPECT_FLOAT_EQ(p.ymax, 12);
  EXPECT_EQ(p.title, "Lookup");
  // The curve passes within a pixel of the table curve across the range and
  // one step past its right end (the curve is held at its last value there).
  for (double x = 0.5; x < 40.0; x += 1.5)
    EXPECT_TRUE(near(ui::Point{p.h_to_x(x), p.v_to_y(lookup_curve_value(curve.get(), static_cast<float>(x)))}, kCurve)) << x;
  // The curve is stepped at 1/200 of the range, 0.2 here, so x 40.2 is drawn and x 40.6, checked
  // next, is not.
  EXPECT_TRUE(near(ui::Point{p.h_to_x(40.0 + 40.0 / 200), p.v_to_y(12)}, kCurve));
  EXPECT_FALSE(near(ui::Point{p.h_to_x(40.0 + 3 * 40.0 / 200), p.v_to_y(12)}, kCurve));
  // Each point is a square ringed at +-2 pixels.
  const ui::Point c{p.h_to_x(20), p.v_to_y(6)};
  EXPECT_EQ(p.image().pixel(c.x - 2, c.y + 1), kCurve);
  EXPECT_EQ(p.image().pixel(c.x + 2, c.y - 1), kCurve);
}

TEST_F(TableTest, LookupValueHoldsToTheCurveEnds) {
  // Outside 0 .. 40 the nearer end's value is returned: -5 gives the first y, 0, and 55 gives the
  // last, 12.
  EXPECT_FLOAT_EQ(lookup_curve_value(curve.get(), -5), 0.0f);
  EXPECT_FLOAT_EQ(lookup_curve_value(curve.get(), 55), 12.0f);
  EXPECT_FLOAT_EQ(lookup_curve_value(curve.get(), 20), 6.0f);
  EXPECT_FLOAT_EQ(lookup_curve_value(nullptr, 3), 0.0f);
  // A null chain gives 0 and leaves one log line.
  EXPECT_EQ(log.count_with("Z: No cseg found for input 3.000"), 1);
}

TEST_F(TableTest, EditPointDragMovesTheNearestEntryAndATurnBackIsPutBack) {
  graph_state().graph_mode = kModeEdit;
  TablePlot& p = plot();
  const ui::Point from{p.h_to_x(21), p.v_to_y(6)};  // nearest entry: 2 (x 20)
  const ui::Point to{p.h_to_x(22), p.v_to_y(6.6)};
  // The expected values come from the pixels, not from 22 and 6.6, because h_to_x and v_to_y land
  // on whole pixels and the drag can reach just those positions.
  const double want_x = p.x_to_h(to.x), want_y = p.y_to_v(to.y);
  drag(from, to);
  EXPECT_NEAR(xs[2], want_x, 1e-3);
  EXPECT_NEAR(ys[2], want_y, 1e-3);
  EXPECT_FLOAT_EQ(xs[1], 10);
  // One drag leaves two undo steps, 20 and then 49.
  EXPECT_EQ(undo_steps, (std::vector<int>{20, 49}));
  // Dragging entry 3 below entry 2 would make the axis column turn back.
  drag(ui::Point{p.h_to_x(30), p.v_to_y(7)}, ui::Point{p.h_to_x(30), p.v_to_y(2)});
  // With y 2 the column would run 6, 2, 12; tablecheck refuses it and entry 3 keeps both its
  // values.
  EXPECT_FLOAT_EQ(ys[3], 7);
  EXPECT_FLOAT_EQ(xs[3], 30);
}

TEST_F(TableTest, AnEmptyTableDrawsNoPointsAndZoomBandNarrowsTheRanges) {
  TablePlot& p = plot();
  // Zoom: a band over the left half.
  drag(ui::Point{p.h_to_x(0), p.v_to_y(10)}, ui::Point{p.h_to_x(20), p.v_to_y(2)});
  EXPECT_TRUE(p.zoomed);
  EXPECT_NEAR(p.xmax, 20, 0.5);
  EXPECT_NEAR(p.ymin, 2, 0.2);
  // Blanking the x column alone empties the table, although ys still holds its numbers.
  xs.fill(blank_float());
  rebuild();
  show_table_plot();
  // With nothing to fit, the range falls back to -1 .. 1 and the earlier zoom no longer holds.
  EXPECT_FLOAT_EQ(p.xmin, -1);
  EXPECT_FLOAT_EQ(p.xmax, 1);
  // Points and curve share one colour, so a single count over the whole image covers both.
  int green = 0;
  for (int y = 0; y < p.image().height(); ++y)
    for (int x = 0; x < p.image().width(); ++x) green += p.image().pixel(x, y) == kCurve ? 1 : 0;
  EXPECT_EQ(green, 0);  // no points, no curve
}

TEST(TableConversions, ZoomAndIrisScaleByTheAxisAndAZeroScaleDrawsNothing) {
  root::LensModel lens;
  lens.data.zoom_positions.fill(blank_float());
  lens.data.zoom_focal_lengths.fill(blank_float());
  const float zp[3] = {0, 50, 100}, fl[3] = {0.010f, 0.030f, 0.100f};
  std::copy(zp, zp + 3, lens.data.zoom_positions.begin());
  std::copy(fl, fl + 3, lens.data.zoom_focal_lengths.begin());
  lens.data.iris_positions.fill(blank_float());
  lens.data.iris_fstops.fill(blank_float());
  const float ip[3] = {0, 50, 100}, fs[3] = {2, 4, 8};
  std::copy(ip, ip + 3, lens.data.iris_positions.begin());
  std::copy(fs, fs + 3, lens.data.iris_fstops.begin());
  // The conversions read the built curves, so the position and value arrays have to be filled
  // before this call.
  ASSERT_TRUE(root::lens_build_curves(lens));
  float out = 0;
  // Display units of 2 per internal unit: table value 100 is position 50.
  ASSERT_TRUE(zoom_table_value(lens, 0.0254f, 1.0f, 2.0f, 100.0f, out));
  EXPECT_NEAR(out, 30.0f, 0.01f);
  ASSERT_TRUE(iris_table_value(lens, 1.0f, 2.0f, 100.0f, out));
  EXPECT_NEAR(out, 4.0f, 0.01f);
  // The same zoom call as above with its 2 replaced by 0 is refused instead of dividing by it.
  EXPECT_FALSE(zoom_table_value(lens, 0.0254f, 1.0f, 0.0f, 100.0f, out));
  // Here the zero is the scale before the axis one, and it is refused too.
  EXPECT_FALSE(iris_table_value(lens, 0.0f, 2.0f, 100.0f, out));
}

}  // namespace
}  // namespace tavix::graphs
