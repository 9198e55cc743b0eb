// The table graph's tables in the operator program: the axis page's lookup
// table with its curve, and the lens page's zoom and iris calibrations with
// the lens model's conversions. An edit that leaves a column turning back is
// put back; a good one is sent as the page's own Apply would send it.

#include <algorithm>

#include "operator/editing/graphs/table_window.h"
#include "operator/link/axis_records.h"
#include "operator/link/lens_records.h"
#include "operator/moveengine/engine_host.h"
#include "operator/setup/axis/axis_copy.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/common/lens_files.h"
#include "operator/shell/axis_tables.h"
#include "operator/tavix/graph_editors_wiring.h"

namespace tavix::app {

namespace {

using Column = std::array<float, graphs::kTableMaxEntries>;

template <std::size_t N>
void copy_in(const std::array<float, N>& from, Column& to) {
  std::copy(from.begin(), from.end(), to.begin());
}

// The scales of a lens axis of the current lens (0, 0 when none).
void axis_scales(int axis, float& internal, float& display) {
  internal = display = 0.0f;
  const auto& recs = shell::axis_tables().records;
  if (axis < 0 || static_cast<std::size_t>(axis) >= recs.size()) return;
  internal = recs[static_cast<std::size_t>(axis)].internal_scale;
  display = recs[static_cast<std::size_t>(axis)].display_scale;
}

// Writes entry e of a lens table pair and sends the lens; the old values go
// back when a column would turn back.
template <std::size_t N>
bool write_lens_entry(std::array<float, N>& xs, std::array<float, N>& ys, int e, float x, float y) {
  if (e < 0 || static_cast<std::size_t>(e) >= N) return false;
  const auto k = static_cast<std::size_t>(e);
  const float old_x = xs[k], old_y = ys[k];
  xs[k] = x;
  ys[k] = y;
  if (setup::check_lens_table(xs.data(), ys.data(), static_cast<int>(N), false) <= 0) {
    xs[k] = old_x;
    ys[k] = old_y;
    return false;
  }
  setup::WorkingLens& w = setup::working_lens();
  Lensdata sent = w.lens;
  (void)link::tio_download_lens(0, &sent, &w.axes, true);
  return true;
}

}  // namespace

void install_table_graph() {
  graphs::TableState& t = graphs::table_state();
  // The axis page and the zoom and iris calibration pages choose the table
  // the "TableGraph" display shows.
  setup::setup_page_state().choose_table_graph = [](int kind) { graphs::table_state().kind = kind; };
  graphs::TableSource& lookup = t.sources[graphs::kTableLookup];
  lookup.read = [](Column& x, Column& y) {
    copy_in(setup::axis_work().lookup_controller, x);
    copy_in(setup::axis_work().lookup_axis, y);
    return true;
  };
  lookup.value = [](float x, float& y) {
    const root::CsegChain& c = setup::axis_lookup_curve();
    if (c.empty()) return false;
    y = graphs::lookup_curve_value(c.get(), x);
    return true;
  };
  lookup.write = [](int e, float x, float y) {
    Axisdata& a = setup::axis_work();
    if (e < 0 || e >= static_cast<int>(Axisdata::kLookupCount)) return false;
    Column cx{}, cy{};
    copy_in(a.lookup_controller, cx);
    copy_in(a.lookup_axis, cy);
    cx[static_cast<std::size_t>(e)] = x;
    cy[static_cast<std::size_t>(e)] = y;
    if (setup::check_lens_table(cx.data(), cy.data(), static_cast<int>(Axisdata::kLookupCount), false) <= 0) return false;
    if (!setup::accept_lookup_table(cx.data(), cy.data())) return false;
    (void)link::tio_set_axis_record(a.axis_number, &a, 1);
    return true;
  };

  graphs::TableSource& zoom = t.sources[graphs::kTableZoom];
  zoom.read = [](Column& x, Column& y) {
    const Lensdata& l = setup::working_lens().lens;
    copy_in(l.zoom_positions, x);
    copy_in(l.zoom_focal_lengths, y);
    return true;
  };
  zoom.value = [](float x, float& y) {
    const engine::LensRole r = engine::engine_host().lens_role(0);
    if (r.lens == nullptr) return false;
    float internal = 0, display = 0;
    axis_scales(r.zoom_axis, internal, display);
    return graphs::zoom_table_value(*r.lens, r.gate, internal, display, x, y);
  };
  zoom.write = [](int e, float x, float y) {
    Lensdata& l = setup::working_lens().lens;
    return write_lens_entry(l.zoom_positions, l.zoom_focal_lengths, e, x, y);
  };

  graphs::TableSource& iris = t.sources[graphs::kTableIris];
  iris.read = [](Column& x, Column& y) {
    const Lensdata& l = setup::working_lens().lens;
    copy_in(l.iris_positions, x);
    copy_in(l.iris_fstops, y);
    return true;
  };
  iris.value = [](float x, float& y) {
    const engine::LensRole r = engine::engine_host().lens_role(0);
    if (r.lens == nullptr) return false;
    float internal = 0, display = 0;
    axis_scales(r.iris_axis, internal, display);
    return graphs::iris_table_value(*r.lens, internal, display, x, y);
  };
  iris.write = [](int e, float x, float y) {
    Lensdata& l = setup::working_lens().lens;
    return write_lens_entry(l.iris_positions, l.iris_fstops, e, x, y);
  };
}

}  // namespace tavix::app
