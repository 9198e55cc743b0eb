#pragma once
// The state every set-up page family shares: whether the user may save, and
// what the pages ask of the rest of the program.
//
// Window thread only.

#include <functional>

namespace tavix::setup {

// What the set-up pages read of the rest of the program.
struct SetupPageState {
  int privileged_user = 1;  // non-zero allows saving settings
  // The mimic display shares the records the axis and cart pages edit: while
  // it shows over the display they cover, those pages do not open.
  std::function<bool()> mimic_blocks_axis_setup;
  std::function<bool()> mimic_blocks_cart_setup;
  // Mimic learn is on: cart records must not change under it.
  std::function<bool()> mimic_learn_on;
  // The table graph shows the table of the page opened last: 0 the axis's
  // lookup table, 1 the zoom calibration, 2 the iris calibration.
  std::function<void(int kind)> choose_table_graph;
  // Redraws the numeric editor's axis headings.
  std::function<void()> show_axis_headings;
};
SetupPageState& setup_page_state();

}  // namespace tavix::setup
